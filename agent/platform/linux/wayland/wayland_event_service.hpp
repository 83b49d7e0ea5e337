#pragma once

// Input on wlroots compositors: a virtual pointer (absolute motion over the layout, buttons,
// scrolling in pixels) and a virtual keyboard typing with the agent's own keymap. Wayland gives
// clients no global pointer position, so the pointer is where the agent last put it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "input/input_event_service.hpp"
#include "platform/linux/wayland/wayland_connection.hpp"
#include "platform/linux/wayland/wayland_keymap.hpp"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace vorlane::platform {

class WaylandEventService final : public InputEventService {
 public:
  // No value where $WAYLAND_DISPLAY names no compositor that offers both virtual devices.
  static std::unique_ptr<WaylandEventService> open();
  ~WaylandEventService() override;

  InputPoint pointerLocation() override;
  InputRect mainDisplayBounds() override;
  std::vector<InputRect> activeDisplayBounds() override;
  void postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                 std::int64_t clickState) override;
  void postScroll(std::int32_t wheel1, std::int32_t wheel2) override;
  void postKey(std::uint16_t code, bool down, std::uint64_t flags,
               const std::optional<std::u16string>& text) override;

 private:
  WaylandEventService(std::unique_ptr<WaylandConnection> connection,
                      std::unique_ptr<WaylandKeymap> keymap);
  bool usable();
  bool sendKeymap();
  void sendModifiers(std::uint32_t mask);
  void tap(const WaylandKeymap::Stroke& stroke);
  void typeText(const std::u16string& text);
  std::uint32_t now() const;
  InputRect layout() const;
  InputRect mainBounds() const;

  std::mutex mutex_;
  std::unique_ptr<WaylandConnection> connection_;
  std::unique_ptr<WaylandKeymap> keymap_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  InputPoint position_;
  std::uint32_t modifiers_ = 0;
  // Keys held down by the protocol's key code, with the modifiers they were pressed with.
  std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> held_;
};

}  // namespace vorlane::platform
