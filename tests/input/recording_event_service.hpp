#pragma once

// A stand-in for the platform's event service: a fixed pointer and display layout, and every
// posted event recorded in order.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "input/input_event_service.hpp"

namespace vorlane::test {

struct PostedEvent {
  enum class Kind { mouse, scroll, key } kind = Kind::mouse;
  MouseEventType type{};
  InputPoint at;
  std::int32_t button = 0;
  std::int64_t clickState = 0;
  std::int32_t wheel1 = 0, wheel2 = 0;
  std::uint16_t code = 0;
  bool down = false;
  std::uint64_t flags = 0;
  std::optional<std::u16string> text;
  bool operator==(const PostedEvent&) const = default;
};

inline PostedEvent mouse(MouseEventType type, double x, double y, std::int32_t button,
                         std::int64_t clickState = 0) {
  PostedEvent e;
  e.type = type;
  e.at = {x, y};
  e.button = button;
  e.clickState = clickState;
  return e;
}

inline PostedEvent wheel(std::int32_t wheel1, std::int32_t wheel2) {
  PostedEvent e;
  e.kind = PostedEvent::Kind::scroll;
  e.wheel1 = wheel1;
  e.wheel2 = wheel2;
  return e;
}

inline PostedEvent key(std::uint16_t code, bool down, std::uint64_t flags,
                       std::optional<std::u16string> text = std::nullopt) {
  PostedEvent e;
  e.kind = PostedEvent::Kind::key;
  e.code = code;
  e.down = down;
  e.flags = flags;
  e.text = std::move(text);
  return e;
}

// A key's down and up events, the way every key is posted.
inline std::vector<PostedEvent> stroke(std::uint16_t code, std::uint64_t flags,
                                       std::optional<std::u16string> text = std::nullopt) {
  return {key(code, true, flags, text), key(code, false, flags, text)};
}

inline void PrintTo(const PostedEvent& e, std::ostream* os) {
  switch (e.kind) {
    case PostedEvent::Kind::mouse:
      *os << "mouse type " << int(e.type) << " at (" << e.at.x << ", " << e.at.y << ") button "
          << e.button << " click " << e.clickState;
      break;
    case PostedEvent::Kind::scroll:
      *os << "scroll " << e.wheel1 << ", " << e.wheel2;
      break;
    case PostedEvent::Kind::key:
      *os << "key " << e.code << (e.down ? " down" : " up") << " flags 0x" << std::hex << e.flags
          << " text";
      if (!e.text) {
        *os << " none";
      } else {
        for (char16_t u : *e.text) *os << " " << std::hex << int(u);
      }
      *os << std::dec;
      break;
  }
}

class RecordingEventService : public InputEventService {
 public:
  InputPoint pointer;
  InputRect main{0, 0, 1440, 900};
  std::vector<InputRect> displays{{0, 0, 1440, 900}};
  std::vector<PostedEvent> posted;

  InputPoint pointerLocation() override { return pointer; }
  InputRect mainDisplayBounds() override { return main; }
  std::vector<InputRect> activeDisplayBounds() override { return displays; }
  void postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                 std::int64_t clickState) override {
    posted.push_back(mouse(type, at.x, at.y, button, clickState));
    // A real pointer follows the moves.
    if (type == MouseEventType::mouseMoved || type == MouseEventType::leftMouseDragged ||
        type == MouseEventType::rightMouseDragged) {
      pointer = at;
    }
  }
  void postScroll(std::int32_t wheel1, std::int32_t wheel2) override {
    posted.push_back(wheel(wheel1, wheel2));
  }
  void postKey(std::uint16_t code, bool down, std::uint64_t flags,
               const std::optional<std::u16string>& text) override {
    posted.push_back(key(code, down, flags, text));
  }
};

}  // namespace vorlane::test
