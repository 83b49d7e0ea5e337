#pragma once

// Turns the phone's pointer and keyboard commands into synthetic input events. Every operation
// posts its events synchronously on the calling thread (the server queue) and fails silently.
// Not thread-safe: all calls come from the one server queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "input/input_event_service.hpp"
#include "vorlane/protocol.hpp"

namespace vorlane {

class InputInjector {
 public:
  // Posts nowhere: every event is dropped.
  // The area absolute moves are fractions of, in global points; none for the main display.
  using AbsoluteArea = std::function<std::optional<InputRect>()>;

  InputInjector();
  explicit InputInjector(std::shared_ptr<InputEventService> events, AbsoluteArea area = {});

  void move(double dx, double dy);
  // Fractions of the display being streamed by choice, else of the main display.
  void moveTo(double x, double y);
  void button(MouseButton button, bool down);
  void click(MouseButton button, std::int64_t count);
  // Pixels.
  void scroll(double dx, double dy);
  void type(std::string_view text);
  void pressKey(SpecialKey key, Modifiers modifiers);
  void pressCharacter(std::string_view character, Modifiers modifiers);

 private:
  InputPoint pointer();
  InputPoint clamp(InputPoint p);
  void postMove(InputPoint to);
  void postKey(std::uint16_t code, Modifiers modifiers);

  std::shared_ptr<InputEventService> events_;
  AbsoluteArea area_;
  // Buttons pressed through button() and not yet released; later moves are drags.
  bool leftDown_ = false;
  bool rightDown_ = false;
};

}  // namespace vorlane
