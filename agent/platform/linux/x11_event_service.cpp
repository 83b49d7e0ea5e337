#include "platform/linux/x11_event_service.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/linux/keysym_table.hpp"

namespace vorlane::platform {
namespace {

// A wheel step scrolls about three lines of text in GTK and Qt applications, some 50 pixels at
// ordinary font sizes. One step per 50 pixels of a two-finger pan therefore moves the content
// about as far as the fingers travel, as pixel scrolling does where it exists; a slow pan of a
// few pixels a report still scrolls, once its pixels add up.
constexpr std::int64_t pixelsPerWheelStep = 50;
// More steps than any real gesture makes in one report; a larger delta is cut here rather than
// keeping the server queue busy with millions of clicks.
constexpr std::int64_t maxWheelStepsPerEvent = 100;

// A keycode lent to a character is given back after this long without use.
constexpr auto lentKeyIdle = std::chrono::seconds(1);

// One pointer move asks for the main display and for all of them; one read serves both, and
// every move of a gesture after it.
constexpr auto monitorsMaxAge = std::chrono::milliseconds(100);

constexpr unsigned int wheelUp = 4, wheelDown = 5, wheelLeft = 6, wheelRight = 7;

int toPixel(double v) {
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(std::floor(v), lo, hi));
}

}  // namespace

std::shared_ptr<X11EventService> X11EventService::open(const std::string& display) {
  auto connection = X11Connection::open(display);
  if (!connection) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor)) return nullptr;
  return std::shared_ptr<X11EventService>(new X11EventService(std::move(connection)));
}

X11EventService::X11EventService(std::unique_ptr<X11Connection> connection)
    : x_(std::move(connection)),
      dpy_(x_->display()),
      root_(DefaultRootWindow(dpy_)),
      screen_(DefaultScreen(dpy_)),
      keymap_(dpy_) {
  // Injected input must keep working while another client holds a server grab.
  XTestGrabControl(dpy_, True);
  int errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy_, &randrEventBase_, &errorBase) &&
      XRRQueryVersion(dpy_, &major, &minor)) {
    hasMonitors_ = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(dpy_, root_,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEventBase_ = -1;
  }
  // Xlib clients use XKB, which sends keymap changes only to those that ask for them.
  int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (XkbQueryExtension(dpy_, &opcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor)) {
    unsigned int mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(dpy_, XkbUseCoreKbd, mask, mask);
  } else {
    xkbEventBase_ = -1;
  }
  // Once this returns the server has the grab control too, whatever another client grabs next.
  XSync(dpy_, False);
  reverter_ = std::thread([this] { revertLoop(); });
}

X11EventService::~X11EventService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  reverter_.join();
  if (!usable()) return;
  for (auto& [code, keys] : held_) {
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) fakeKey(*key, false);
  }
  keymap_.revertAll();
  XSync(dpy_, False);
}

void X11EventService::revertLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::optional<X11Keymap::Clock::time_point> due =
        usable() ? keymap_.nextIdle(lentKeyIdle) : std::nullopt;
    if (due) {
      wake_.wait_until(lock, *due);
    } else {
      wake_.wait(lock);
    }
    if (stopping_ || !usable()) continue;
    if (keymap_.revertIdle(lentKeyIdle)) XFlush(dpy_);
  }
}

void X11EventService::drainEvents() {
  // One change comes as several events; reading the keymap once after them is enough.
  bool keymapChanged = false;
  while (XPending(dpy_) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      keymapChanged = keymapChanged || event.xmapping.request != MappingPointer;
    } else if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
      keymapChanged = true;
    } else if (randrEventBase_ >= 0 && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                                        event.type == randrEventBase_ + RRNotify)) {
      XRRUpdateConfiguration(&event);
      monitors_.reset();
    }
  }
  if (keymapChanged) keymap_.reload();
}

X11EventService::Monitors X11EventService::readMonitors() {
  InputRect screen{0, 0, static_cast<double>(DisplayWidth(dpy_, screen_)),
                   static_cast<double>(DisplayHeight(dpy_, screen_))};
  Monitors result{screen, {}};
  int count = 0;
  XRRMonitorInfo* list = hasMonitors_ ? XRRGetMonitors(dpy_, root_, True, &count) : nullptr;
  bool primaryFound = false;
  for (int i = 0; i < count; ++i) {
    InputRect r{static_cast<double>(list[i].x), static_cast<double>(list[i].y),
                static_cast<double>(list[i].width), static_cast<double>(list[i].height)};
    result.active.push_back(r);
    if (list[i].primary && !primaryFound) {
      result.main = r;
      primaryFound = true;
    }
  }
  if (list != nullptr) XRRFreeMonitors(list);
  if (result.active.empty()) result.active.push_back(screen);
  return result;
}

const X11EventService::Monitors& X11EventService::monitors() {
  drainEvents();
  auto now = std::chrono::steady_clock::now();
  // Monitors set by a client (xrandr --setmonitor) send no event, so the list also ages out.
  if (!monitors_ || now - monitorsRead_ >= monitorsMaxAge) {
    monitors_ = readMonitors();
    monitorsRead_ = now;
  }
  return *monitors_;
}

InputPoint X11EventService::pointerLocation() {
  std::lock_guard lock(mutex_);
  if (!usable()) return {};
  Window rootReturn = None, child = None;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    return {};
  }
  // Still where we put it: keep the fraction of a pixel the last move carried.
  if (lastMove_ && toPixel(lastMove_->x) == rootX && toPixel(lastMove_->y) == rootY) {
    return *lastMove_;
  }
  return {static_cast<double>(rootX), static_cast<double>(rootY)};
}

InputRect X11EventService::mainDisplayBounds() {
  std::lock_guard lock(mutex_);
  if (!usable()) return {};
  return monitors().main;
}

std::vector<InputRect> X11EventService::activeDisplayBounds() {
  std::lock_guard lock(mutex_);
  if (!usable()) return {};
  return monitors().active;
}

void X11EventService::postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                                std::int64_t) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  // X has no click state: applications count clicks by their timing and position.
  switch (type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
    case MouseEventType::rightMouseDragged:
      // A drag is motion while the button is down, which the server already knows.
      if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
      XTestFakeMotionEvent(dpy_, screen_, toPixel(at.x), toPixel(at.y), CurrentTime);
      lastMove_ = at;
      break;
    case MouseEventType::leftMouseDown:
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseDown:
    case MouseEventType::rightMouseUp: {
      bool down = type == MouseEventType::leftMouseDown || type == MouseEventType::rightMouseDown;
      XTestFakeButtonEvent(dpy_, button == rightButtonNumber ? 3 : 1, down, CurrentTime);
      break;
    }
  }
  XFlush(dpy_);
}

void X11EventService::clickWheel(unsigned int button, std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) {
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  }
}

void X11EventService::postScroll(std::int32_t wheel1, std::int32_t wheel2) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  // Positive pixel deltas scroll the content up and to the left.
  auto axis = [&](std::int64_t& remainder, std::int32_t delta, unsigned int positive,
                  unsigned int negative) {
    remainder += delta;
    std::int64_t steps = remainder / pixelsPerWheelStep;
    remainder -= steps * pixelsPerWheelStep;
    if (std::abs(steps) > maxWheelStepsPerEvent) {
      steps = steps > 0 ? maxWheelStepsPerEvent : -maxWheelStepsPerEvent;
      remainder = 0;
    }
    clickWheel(steps > 0 ? positive : negative, std::abs(steps));
  };
  axis(verticalRemainder_, wheel1, wheelUp, wheelDown);
  axis(horizontalRemainder_, wheel2, wheelLeft, wheelRight);
  XFlush(dpy_);
}

void X11EventService::fakeKey(KeyCode code, bool down) {
  XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
}

void X11EventService::typeText(const std::u16string& text) {
  std::optional<KeyCode> shift = keymap_.existingKey(XK_Shift_L);
  if (!shift) shift = keymap_.existingKey(XK_Shift_R);
  bool lent = false;
  for (char32_t c : codePointsOf(text)) {
    KeySym keysym = keysymForCodePoint(c);
    std::optional<X11Keymap::Stroke> stroke = keymap_.strokeFor(keysym);
    if (!stroke) continue;
    lent = lent || !keymap_.existingKey(keysym);
    bool withShift = stroke->shift && shift;
    if (withShift) fakeKey(*shift, true);
    fakeKey(stroke->code, true);
    fakeKey(stroke->code, false);
    if (withShift) fakeKey(*shift, false);
  }
  if (lent) wake_.notify_all();
}

void X11EventService::postKey(std::uint16_t code, bool down, std::uint64_t flags,
                              const std::optional<std::u16string>& text) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  drainEvents();

  // A key that carries text types exactly that text, on whatever keys the keymap has for it.
  if (text && !text->empty()) {
    if (down) typeText(*text);
    XFlush(dpy_);
    return;
  }

  if (!down) {
    auto pressed = held_.find(code);
    if (pressed == held_.end()) return;
    for (auto key = pressed->second.rbegin(); key != pressed->second.rend(); ++key) {
      fakeKey(*key, false);
    }
    held_.erase(pressed);
    XFlush(dpy_);
    return;
  }

  std::optional<X11Keymap::Stroke> stroke = keymap_.strokeFor(keysymForMacKeyCode(code));
  if (!stroke) return;
  if (!keymap_.existingKey(keysymForMacKeyCode(code))) wake_.notify_all();
  // Command is the shortcut key here, which is Control: Command-C copies.
  bool control = flags & (controlKeyFlag | commandKeyFlag);
  bool alt = flags & optionKeyFlag;
  bool shift = (flags & shiftKeyFlag) || stroke->shift;
  std::vector<KeyCode> keys;
  auto modifier = [&](bool wanted, KeySym left, KeySym right) {
    if (!wanted) return;
    std::optional<KeyCode> key = keymap_.existingKey(left);
    if (!key) key = keymap_.existingKey(right);
    if (key) keys.push_back(*key);
  };
  modifier(control, XK_Control_L, XK_Control_R);
  modifier(alt, XK_Alt_L, XK_Alt_R);
  modifier(shift, XK_Shift_L, XK_Shift_R);
  keys.push_back(stroke->code);

  // A second key-down without its key-up first lets go of the earlier press.
  if (auto previous = held_.find(code); previous != held_.end()) {
    for (auto key = previous->second.rbegin(); key != previous->second.rend(); ++key) {
      fakeKey(*key, false);
    }
  }
  for (KeyCode key : keys) fakeKey(key, true);
  held_[code] = std::move(keys);
  XFlush(dpy_);
}

}  // namespace vorlane::platform
