#pragma once

// The keyboard half of the X event service: which key and level of the current keymap type a
// keysym, and spare keycodes lent to keysyms that no key has. Not thread-safe; the service
// serialises every call.

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorlane::platform {

class X11Keymap {
 public:
  using Clock = std::chrono::steady_clock;

  struct Stroke {
    KeyCode code = 0;
    bool shift = false;
  };

  // Reads the keymap of `display`, which must outlive this object.
  explicit X11Keymap(Display* display);

  // A key that is bound to `keysym` now: one of the keymap, else a spare keycode remapped to it.
  // No value when the keymap has no key for it and no spare keycode exists.
  std::optional<Stroke> strokeFor(KeySym keysym);
  // A key of the keymap itself, never a lent one (for modifier keys).
  std::optional<KeyCode> existingKey(KeySym keysym) const;

  // Rereads the keymap after another client (or we) changed it.
  void reload();
  // Gives back the keycodes that were not used for `idle`; returns whether it changed any.
  bool revertIdle(Clock::duration idle);
  bool revertAll();
  // When the next lent keycode becomes idle; no value when none is lent.
  std::optional<Clock::time_point> nextIdle(Clock::duration idle) const;

 private:
  struct Spare {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;  // NoSymbol while free
    Clock::time_point lastUsed{};
  };

  void bind(Spare& spare, KeySym keysym);
  Spare* spareFor(KeySym keysym);
  bool isSpare(int keycode) const;

  Display* display_;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  int perKeycode_ = 0;
  std::vector<KeySym> map_;
  // Level 1 wins over level 2, lower keycodes over higher ones; spare keycodes never appear.
  std::unordered_map<KeySym, Stroke> index_;
  std::vector<Spare> spares_;
};

}  // namespace vorlane::platform
