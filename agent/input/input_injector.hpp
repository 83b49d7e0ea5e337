#pragma once

// Turns the phone's pointer and keyboard commands into synthetic input events. Every operation
// posts its events synchronously on the calling thread (the server queue) and fails silently.

#include <cstdint>
#include <string_view>

#include "vorlane/protocol.hpp"

namespace vorlane {

class InputInjector {
 public:
  InputInjector();

  void move(double dx, double dy);
  // Fractions of the main display.
  void moveTo(double x, double y);
  void button(MouseButton button, bool down);
  void click(MouseButton button, std::int64_t count);
  // Pixels.
  void scroll(double dx, double dy);
  void type(std::string_view text);
  void pressKey(SpecialKey key, Modifiers modifiers);
  void pressCharacter(std::string_view character, Modifiers modifiers);
};

}  // namespace vorlane
