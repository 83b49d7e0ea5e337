#pragma once

// The keymap the compositor gives its clients, read as a Wayland client of it: which keysyms
// some key produces. Mutter types a keysym only where its keymap has one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct xkb_context;
struct xkb_keymap;

namespace vorlane::platform {

class CompositorKeymap {
 public:
  // No value without $WAYLAND_DISPLAY, or when the compositor cannot be reached or has no seat.
  static std::unique_ptr<CompositorKeymap> open();
  ~CompositorKeymap();
  CompositorKeymap(const CompositorKeymap&) = delete;
  CompositorKeymap& operator=(const CompositorKeymap&) = delete;

  // Waits up to `limit` for the keymap (a seat shows a keyboard only once some keyboard, a
  // virtual one too, has been used); true once there is one.
  bool waitForKeymap(std::chrono::milliseconds limit);
  // Whether a key of the first layout produces `keysym` at some level; no value while the
  // keymap is not known. Reads any new keymap first.
  std::optional<bool> produces(std::uint32_t keysym);

  // For the Wayland listeners.
  void onCapabilities(std::uint32_t capabilities);
  void onKeymap(int fd, std::uint32_t size);
  void onSeat(wl_seat* seat) { seat_ = seat; }

 private:
  CompositorKeymap() = default;
  bool read(int timeoutMs);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  bool lost_ = false;
};

}  // namespace vorlane::platform
