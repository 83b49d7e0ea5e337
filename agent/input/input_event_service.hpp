#pragma once

// What the input injector needs of the platform's event service: the pointer, the display
// geometry and a way to post mouse, scroll and keyboard events. Coordinates are global display
// coordinates in points, y growing downwards. Posting never reports a failure: an event the
// platform refuses is skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlane {

struct InputPoint {
  double x = 0;
  double y = 0;
  bool operator==(const InputPoint&) const = default;
};

struct InputRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const InputRect&) const = default;
};

// Mouse event types, numbered as the injector's protocol documents them.
enum class MouseEventType : std::uint8_t {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
};

// Button numbers of mouse events.
inline constexpr std::int32_t leftButtonNumber = 0;
inline constexpr std::int32_t rightButtonNumber = 1;

// Modifier flags of key events.
inline constexpr std::uint64_t shiftKeyFlag = 0x20000;
inline constexpr std::uint64_t controlKeyFlag = 0x40000;
inline constexpr std::uint64_t optionKeyFlag = 0x80000;
inline constexpr std::uint64_t commandKeyFlag = 0x100000;

class InputEventService {
 public:
  virtual ~InputEventService() = default;

  // (0, 0) when the pointer cannot be read.
  virtual InputPoint pointerLocation() = 0;
  virtual InputRect mainDisplayBounds() = 0;
  // Every active display, in the platform's order.
  virtual std::vector<InputRect> activeDisplayBounds() = 0;

  // `clickState` 0 leaves the event's click state unset; clicks count from 1.
  virtual void postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                         std::int64_t clickState) = 0;
  // Pixel deltas: wheel 1 vertical, wheel 2 horizontal.
  virtual void postScroll(std::int32_t wheel1, std::int32_t wheel2) = 0;
  // `code` is a macOS virtual key code; `text`, when present, is what the key types.
  virtual void postKey(std::uint16_t code, bool down, std::uint64_t flags,
                       const std::optional<std::u16string>& text) = 0;
};

}  // namespace vorlane
