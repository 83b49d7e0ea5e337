#include "platform/linux/x11/x11_event_keymap.hpp"

#include <algorithm>
#include <thread>

namespace vorlane::platform {
namespace {

// Enough for a burst of distinct characters (a line of Greek, accented capitals) without
// reusing a slot; the rest of the empty keycodes stay free for other tools that borrow
// keycodes the same way.
constexpr std::size_t maxSpares = 32;

// An application reads the keymap when it handles the key event, not when the key is pressed:
// a keycode lent to another keysym too soon would type the wrong character. Measured with Qt
// under Xvfb: 5 ms was enough when idle, but a client sharing busy cores handles its events
// tens of milliseconds late, so the guard is far above that.
constexpr X11Keymap::Clock::duration reuseGuard = std::chrono::milliseconds(250);

}  // namespace

X11Keymap::X11Keymap(Display* display) : display_(display) {
  XDisplayKeycodes(display_, &minKeycode_, &maxKeycode_);
  reload();
  // Highest first: low keycodes are where hardware keys appear when a keyboard is plugged in.
  for (int code = maxKeycode_; code >= minKeycode_ && spares_.size() < maxSpares; --code) {
    bool empty = perKeycode_ > 0;
    for (int col = 0; col < perKeycode_; ++col) {
      empty = empty &&
              map_[static_cast<std::size_t>((code - minKeycode_) * perKeycode_ + col)] == NoSymbol;
    }
    if (empty) spares_.push_back({static_cast<KeyCode>(code), NoSymbol, {}});
  }
}

void X11Keymap::reload() {
  map_.clear();
  index_.clear();
  int count = maxKeycode_ - minKeycode_ + 1;
  if (count <= 0) return;
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode_), count, &per);
  if (syms == nullptr) {
    perKeycode_ = 0;
    return;
  }
  perKeycode_ = per;
  map_.assign(syms, syms + static_cast<std::size_t>(count) * static_cast<std::size_t>(per));
  XFree(syms);

  for (int col = 0; col < std::min(perKeycode_, 2); ++col) {
    for (int code = minKeycode_; code <= maxKeycode_; ++code) {
      if (isSpare(code)) continue;
      KeySym sym = map_[static_cast<std::size_t>((code - minKeycode_) * perKeycode_ + col)];
      if (sym != NoSymbol) index_.try_emplace(sym, Stroke{static_cast<KeyCode>(code), col == 1});
    }
  }

  // Another client may have taken a free spare keycode for itself.
  std::erase_if(spares_, [&](const Spare& spare) {
    if (spare.keysym != NoSymbol) return false;
    for (int col = 0; col < perKeycode_; ++col) {
      if (map_[static_cast<std::size_t>((spare.code - minKeycode_) * perKeycode_ + col)] !=
          NoSymbol) {
        return true;
      }
    }
    return false;
  });
}

bool X11Keymap::isSpare(int keycode) const {
  return std::any_of(spares_.begin(), spares_.end(),
                     [&](const Spare& spare) { return spare.code == keycode; });
}

X11Keymap::Spare* X11Keymap::spareFor(KeySym keysym) {
  for (Spare& spare : spares_) {
    if (spare.keysym == keysym) return &spare;
  }
  return nullptr;
}

std::optional<KeyCode> X11Keymap::existingKey(KeySym keysym) const {
  auto hit = index_.find(keysym);
  if (hit == index_.end()) return std::nullopt;
  return hit->second.code;
}

std::optional<X11Keymap::Stroke> X11Keymap::strokeFor(KeySym keysym) {
  if (keysym == NoSymbol) return std::nullopt;
  if (Spare* lent = spareFor(keysym)) {
    lent->lastUsed = Clock::now();
    return Stroke{lent->code, false};
  }
  if (auto hit = index_.find(keysym); hit != index_.end()) return hit->second;
  if (spares_.empty()) return std::nullopt;

  // A free keycode, else the one used longest ago, once its guard time has passed.
  auto oldest =
      std::min_element(spares_.begin(), spares_.end(), [](const Spare& a, const Spare& b) {
        if ((a.keysym == NoSymbol) != (b.keysym == NoSymbol)) return a.keysym == NoSymbol;
        return a.lastUsed < b.lastUsed;
      });
  if (oldest->keysym != NoSymbol) {
    std::this_thread::sleep_until(oldest->lastUsed + reuseGuard);
  }
  bind(*oldest, keysym);
  return Stroke{oldest->code, false};
}

void X11Keymap::bind(Spare& spare, KeySym keysym) {
  // The same keysym on both levels, so Shift or Caps Lock cannot change what the key types.
  KeySym both[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, spare.code, 2, both, 1);
  spare.keysym = keysym;
  spare.lastUsed = Clock::now();
}

bool X11Keymap::revertIdle(Clock::duration idle) {
  bool changed = false;
  Clock::time_point now = Clock::now();
  for (Spare& spare : spares_) {
    if (spare.keysym != NoSymbol && now - spare.lastUsed >= idle) {
      bind(spare, NoSymbol);
      changed = true;
    }
  }
  return changed;
}

bool X11Keymap::revertAll() {
  return revertIdle(Clock::duration::zero());
}

std::optional<X11Keymap::Clock::time_point> X11Keymap::nextIdle(Clock::duration idle) const {
  std::optional<Clock::time_point> next;
  for (const Spare& spare : spares_) {
    if (spare.keysym == NoSymbol) continue;
    if (!next || spare.lastUsed + idle < *next) next = spare.lastUsed + idle;
  }
  return next;
}

}  // namespace vorlane::platform
