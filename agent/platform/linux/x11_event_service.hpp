#pragma once

// The input event service on an X display: XTest for pointer, buttons, wheel and keys, XRandR
// monitors for the display geometry. It owns its X connection; once the server is gone every
// call does nothing.

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/input_event_service.hpp"
#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_event_keymap.hpp"

namespace vorlane::platform {

class X11EventService final : public InputEventService {
 public:
  // No value when the display cannot be reached or lacks XTest. Empty `display` is $DISPLAY.
  static std::shared_ptr<X11EventService> open(const std::string& display = {});
  // Releases keys still held and gives every lent keycode back before closing the connection.
  ~X11EventService() override;

  InputPoint pointerLocation() override;
  InputRect mainDisplayBounds() override;
  std::vector<InputRect> activeDisplayBounds() override;
  void postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                 std::int64_t clickState) override;
  void postScroll(std::int32_t wheel1, std::int32_t wheel2) override;
  void postKey(std::uint16_t code, bool down, std::uint64_t flags,
               const std::optional<std::u16string>& text) override;

 private:
  struct Monitors {
    InputRect main;
    std::vector<InputRect> active;
  };

  explicit X11EventService(std::unique_ptr<X11Connection> connection);
  bool usable() const { return !x_->lost(); }
  // Handles keymap and screen changes that other clients made; caller holds mutex_.
  void drainEvents();
  const Monitors& monitors();
  Monitors readMonitors();
  void fakeKey(KeyCode code, bool down);
  void typeText(const std::u16string& text);
  void clickWheel(unsigned int button, std::int64_t steps);
  void revertLoop();

  std::unique_ptr<X11Connection> x_;
  Display* dpy_;
  Window root_;
  int screen_;
  int randrEventBase_ = -1;
  int xkbEventBase_ = -1;
  bool hasMonitors_ = false;

  std::mutex mutex_;  // the idle timer thread shares the keymap and the connection
  X11Keymap keymap_;
  std::optional<Monitors> monitors_;
  std::chrono::steady_clock::time_point monitorsRead_{};
  // The exact point last moved to, so that sub-pixel moves add up instead of being lost.
  std::optional<InputPoint> lastMove_;
  // Pixels not yet turned into wheel steps, per axis.
  std::int64_t verticalRemainder_ = 0;
  std::int64_t horizontalRemainder_ = 0;
  // Keycodes pressed for a key-down, by key code, released with its key-up.
  std::map<std::uint16_t, std::vector<KeyCode>> held_;

  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread reverter_;
};

}  // namespace vorlane::platform
