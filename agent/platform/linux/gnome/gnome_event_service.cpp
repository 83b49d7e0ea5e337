#include "platform/linux/gnome/gnome_event_service.hpp"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/gnome/compositor_keymap.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "platform/linux/keysyms/keysym_table.hpp"

namespace vorlane::platform {
namespace {

// A lost session is asked for again no more often than this.
constexpr std::chrono::seconds kRetry{3};

}  // namespace

std::shared_ptr<GnomeEventService> GnomeEventService::create() {
  std::shared_ptr<GnomeEventService> service(new GnomeEventService());
  std::lock_guard lock(service->mutex_);
  service->usable();
  return service;
}

GnomeEventService::~GnomeEventService() {
  std::lock_guard lock(mutex_);
  if (!session_ || !session_->alive()) return;
  // Keys still held are let go, so nothing stays pressed after the agent.
  for (const auto& [code, key] : held_) {
    session_->keysym(key.first, false);
    for (std::uint32_t modifier : key.second) session_->keysym(modifier, false);
  }
}

bool GnomeEventService::usable() {
  if (session_ && session_->alive()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (lastTry_ != std::chrono::steady_clock::time_point{} && now - lastTry_ < kRetry) return false;
  lastTry_ = now;
  session_.reset();
  keymap_.reset();
  held_.clear();
  std::string why;
  session_ = MutterSession::open(MutterSession::Kind::input, MutterSession::Cursor::hidden, why);
  if (!session_) return false;
  const MutterStream& stream = session_->stream();
  bounds_ = {double(stream.x), double(stream.y), double(stream.width), double(stream.height)};
  // Until the agent moves it, the pointer is taken to be in the middle of the main display.
  position_ = {bounds_.x + bounds_.width / 2, bounds_.y + bounds_.height / 2};
  // The seat has a keyboard, and clients its keymap, only once a key went in: a Shift tap
  // brings both without typing anything.
  tap(XK_Shift_L);
  keymap_ = CompositorKeymap::open();
  if (keymap_ && !keymap_->waitForKeymap(std::chrono::seconds(1))) keymap_.reset();
  return true;
}

bool GnomeEventService::working() {
  std::lock_guard lock(mutex_);
  return usable();
}

InputRect GnomeEventService::bounds() const {
  return bounds_;
}

InputPoint GnomeEventService::pointerLocation() {
  std::lock_guard lock(mutex_);
  return position_;
}

InputRect GnomeEventService::mainDisplayBounds() {
  std::lock_guard lock(mutex_);
  usable();
  return bounds_;
}

std::vector<InputRect> GnomeEventService::activeDisplayBounds() {
  std::lock_guard lock(mutex_);
  if (!usable()) return {};
  return {bounds_};
}

void GnomeEventService::postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                                  std::int64_t) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  switch (type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
    case MouseEventType::rightMouseDragged: {
      if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
      const InputRect area = bounds();
      if (area.width <= 0 || area.height <= 0) return;
      const double x = std::clamp(std::round(at.x - area.x), 0.0, area.width - 1);
      const double y = std::clamp(std::round(at.y - area.y), 0.0, area.height - 1);
      session_->pointerMotion(x, y);
      position_ = {area.x + x, area.y + y};
      return;
    }
    case MouseEventType::leftMouseDown:
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseDown:
    case MouseEventType::rightMouseUp: {
      const bool down =
          type == MouseEventType::leftMouseDown || type == MouseEventType::rightMouseDown;
      session_->pointerButton(button == rightButtonNumber ? BTN_RIGHT : BTN_LEFT, down);
      return;
    }
  }
}

void GnomeEventService::postScroll(std::int32_t wheel1, std::int32_t wheel2) {
  std::lock_guard lock(mutex_);
  if (!usable() || (wheel1 == 0 && wheel2 == 0)) return;
  // Scrolling from a continuous source goes in pixels. Positive deltas scroll the content up
  // and to the left, which on Wayland's axes is negative.
  session_->pointerAxis(-wheel2, -wheel1);
}

void GnomeEventService::tap(std::uint32_t keysym) {
  session_->keysym(keysym, true);
  session_->keysym(keysym, false);
}

void GnomeEventService::typeCodePoint(char32_t c) {
  auto keysym = static_cast<std::uint32_t>(keysymForCodePoint(c));
  if (keysym == NoSymbol) return;
  // Mutter matches keysyms exactly, and keymaps name € EuroSign rather than its Unicode keysym.
  if (keysym >= 0x01000000) keysym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
  // Without the keymap, printable ASCII is taken to be on the keyboard and the rest not.
  const std::optional<bool> onKey = keymap_ ? keymap_->produces(keysym) : std::nullopt;
  if (onKey.value_or(c < 0x80)) return tap(keysym);
  session_->keysym(XK_Control_L, true);
  session_->keysym(XK_Shift_L, true);
  tap(XK_u);
  session_->keysym(XK_Shift_L, false);
  session_->keysym(XK_Control_L, false);
  constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  for (std::uint32_t rest = static_cast<std::uint32_t>(c); rest != 0 || count == 0; rest >>= 4)
    digits[count++] = kHex[rest & 0xf];
  while (count > 0) tap(static_cast<std::uint32_t>(digits[--count]));
  tap(XK_space);
}

void GnomeEventService::postKey(std::uint16_t code, bool down, std::uint64_t flags,
                                const std::optional<std::u16string>& text) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  if (text && !text->empty()) {
    // A key that carries text types exactly that text.
    if (down) {
      for (char32_t c : codePointsOf(*text)) typeCodePoint(c);
    }
    return;
  }
  if (!down) {
    auto pressed = held_.find(code);
    if (pressed == held_.end()) return;
    session_->keysym(pressed->second.first, false);
    for (auto it = pressed->second.second.rbegin(); it != pressed->second.second.rend(); ++it)
      session_->keysym(*it, false);
    held_.erase(pressed);
    return;
  }
  const auto keysym = static_cast<std::uint32_t>(keysymForMacKeyCode(code));
  if (keysym == NoSymbol || held_.count(code)) return;
  // Command is the shortcut key here, which is Control: Command-C copies. Mutter adds the
  // Shift a character's level needs by itself.
  std::vector<std::uint32_t> modifiers;
  if (flags & (controlKeyFlag | commandKeyFlag)) modifiers.push_back(XK_Control_L);
  if (flags & optionKeyFlag) modifiers.push_back(XK_Alt_L);
  if (flags & shiftKeyFlag) modifiers.push_back(XK_Shift_L);
  for (std::uint32_t modifier : modifiers) session_->keysym(modifier, true);
  session_->keysym(keysym, true);
  held_[code] = {keysym, std::move(modifiers)};
}

}  // namespace vorlane::platform
