#pragma once

// The input event service on an X display: XTest for pointer, buttons, wheel and keys, XRandR
// monitors for the display geometry. It owns its X connection; while the server is gone every
// call does nothing, and a background thread connects again once a server answers on the same
// display (an X server restarted after a crash or a log-out).

#include <X11/Xlib.h>

#include <atomic>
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
#include "platform/linux/x11/x11_display.hpp"
#include "platform/linux/x11/x11_event_keymap.hpp"

namespace vorlane::platform {

class X11EventService final : public InputEventService {
 public:
  // No value when the display cannot be reached or lacks XTest. Empty `display` is $DISPLAY.
  static std::shared_ptr<X11EventService> open(const std::string& display = {});
  // The service on $DISPLAY, unconnected until a server answers there. No value only when
  // $DISPLAY is unset.
  static std::shared_ptr<X11EventService> follow();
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

  // Whether events reach a server now. A server that died is noticed within `livenessPeriod`,
  // a new one on the same display is connected within about as long.
  bool connected() const { return connected_.load(std::memory_order_acquire); }
  static constexpr auto livenessPeriod = std::chrono::milliseconds(500);

 private:
  struct Monitors {
    InputRect main;
    std::vector<InputRect> active;
  };
  // One connection and what was learnt from it; replaced whole when the server restarts.
  struct Session {
    explicit Session(std::unique_ptr<X11Connection> connection);
    std::unique_ptr<X11Connection> x;
    Display* dpy;
    Window root;
    int screen;
    int randrEventBase = -1;
    int xkbEventBase = -1;
    bool hasMonitors = false;
    X11Keymap keymap;
  };

  X11EventService(std::string displayName, std::unique_ptr<Session> session);
  static std::unique_ptr<Session> openSession(const std::string& displayName);
  // The working session, else null; caller holds mutex_.
  Session* live();
  // Handles keymap and screen changes that other clients made; caller holds mutex_.
  void drainEvents(Session& s);
  const Monitors& monitors(Session& s);
  Monitors readMonitors(Session& s);
  void fakeKey(KeyCode code, bool down);
  void typeText(Session& s, const std::u16string& text);
  void clickWheel(unsigned int button, std::int64_t steps);
  // Gives back idle keycodes, watches the connection and reconnects after a server restart.
  void housekeepingLoop();

  const std::string displayName_;
  std::mutex mutex_;  // the housekeeping thread shares the session
  // A lost connection is dropped without closing it (see X11Connection).
  std::unique_ptr<Session> session_;
  std::atomic<bool> connected_{false};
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
  std::thread housekeeper_;
};

}  // namespace vorlane::platform
