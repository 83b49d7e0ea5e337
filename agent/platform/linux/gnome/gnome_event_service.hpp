#pragma once

// Input on GNOME through a mutter remote-desktop session: absolute pointer motion over the
// primary monitor, buttons, smooth scrolling and keysyms. Mutter types a keysym only where its
// keymap has a key for it; any other character goes in as GTK's and IBus's Unicode entry
// (Control+Shift+U, the code in hex, space), which GNOME's applications understand.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "input/input_event_service.hpp"

namespace vorlane::platform {

class MutterSession;
class CompositorKeymap;

class GnomeEventService final : public InputEventService {
 public:
  // A service that opens its session now and again whenever it has been lost (mutter
  // restarted), at most every few seconds.
  static std::shared_ptr<GnomeEventService> create();
  ~GnomeEventService() override;

  // Whether the session works now; any thread may ask.
  bool working();

  InputPoint pointerLocation() override;
  InputRect mainDisplayBounds() override;
  std::vector<InputRect> activeDisplayBounds() override;
  void postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                 std::int64_t clickState) override;
  void postScroll(std::int32_t wheel1, std::int32_t wheel2) override;
  void postKey(std::uint16_t code, bool down, std::uint64_t flags,
               const std::optional<std::u16string>& text) override;

 private:
  GnomeEventService() = default;
  bool usable();  // under the lock
  InputRect bounds() const;
  void tap(std::uint32_t keysym);
  void typeCodePoint(char32_t c);

  std::mutex mutex_;
  std::unique_ptr<MutterSession> session_;
  std::unique_ptr<CompositorKeymap> keymap_;
  std::chrono::steady_clock::time_point lastTry_{};
  InputRect bounds_;
  InputPoint position_;
  // Keys held down by the protocol's key code: the keysym and the modifiers pressed with it.
  std::map<std::uint16_t, std::pair<std::uint32_t, std::vector<std::uint32_t>>> held_;
};

}  // namespace vorlane::platform
