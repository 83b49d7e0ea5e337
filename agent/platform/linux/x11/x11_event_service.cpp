#include "platform/linux/x11/x11_event_service.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/linux/keysyms/keysym_table.hpp"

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

// A keycode lent to a character is given back after this long without use. A window looks the
// key up only when it handles the event, and a process held up for a second (a busy or
// swapping desktop) then found the keycode given back: both characters of "é€" were lost.
constexpr auto lentKeyIdle = std::chrono::seconds(5);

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

std::unique_ptr<X11EventService::Session> X11EventService::openSession(
    const std::string& displayName) {
  auto connection = X11Connection::open(displayName);
  if (!connection) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor)) return nullptr;
  auto session = std::make_unique<Session>(std::move(connection));
  if (session->x->lost()) return nullptr;
  return session;
}

std::shared_ptr<X11EventService> X11EventService::open(const std::string& display) {
  auto session = openSession(display);
  if (!session) return nullptr;
  // Reconnects to the display it reached, also when that came from $DISPLAY.
  std::string name = DisplayString(session->dpy);
  return std::shared_ptr<X11EventService>(new X11EventService(name, std::move(session)));
}

std::shared_ptr<X11EventService> X11EventService::follow() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  return std::shared_ptr<X11EventService>(new X11EventService(display, openSession(display)));
}

X11EventService::Session::Session(std::unique_ptr<X11Connection> connection)
    : x(std::move(connection)),
      dpy(x->display()),
      root(DefaultRootWindow(dpy)),
      screen(DefaultScreen(dpy)),
      keymap(dpy) {
  // Injected input must keep working while another client holds a server grab.
  XTestGrabControl(dpy, True);
  int errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &randrEventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor)) {
    hasMonitors = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(dpy, root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEventBase = -1;
  }
  // Xlib clients use XKB, which sends keymap changes only to those that ask for them.
  int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (XkbQueryExtension(dpy, &opcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
    unsigned int mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, mask, mask);
  } else {
    xkbEventBase = -1;
  }
  // Once this returns the server has the grab control too, whatever another client grabs next.
  XSync(dpy, False);
}

X11EventService::X11EventService(std::string displayName, std::unique_ptr<Session> session)
    : displayName_(std::move(displayName)), session_(std::move(session)) {
  connected_.store(session_ != nullptr, std::memory_order_release);
  housekeeper_ = std::thread([this] { housekeepingLoop(); });
}

X11EventService::~X11EventService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  housekeeper_.join();
  Session* s = live();
  if (s == nullptr) return;
  for (auto& [code, keys] : held_) {
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) fakeKey(*key, false);
  }
  s->keymap.revertAll();
  XSync(s->dpy, False);
}

X11EventService::Session* X11EventService::live() {
  if (session_ && session_->x->lost()) {
    // What was pressed or lent on the dead server is gone with it.
    session_.reset();
    monitors_.reset();
    lastMove_.reset();
    verticalRemainder_ = horizontalRemainder_ = 0;
    held_.clear();
    connected_.store(false, std::memory_order_release);
  }
  return session_.get();
}

void X11EventService::housekeepingLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Session* s = live();
    auto due = std::chrono::steady_clock::now() + livenessPeriod;
    if (s != nullptr) {
      if (auto idle = s->keymap.nextIdle(lentKeyIdle)) due = std::min(due, *idle);
    }
    wake_.wait_until(lock, due);
    if (stopping_) break;
    if (Session* s = live()) {
      // Reading is what notices a server that went away.
      drainEvents(*s);
      if (!s->x->lost() && s->keymap.revertIdle(lentKeyIdle)) XFlush(s->dpy);
      live();
      continue;
    }
    // Connecting can take a while; input calls meanwhile find no session and do nothing.
    lock.unlock();
    auto fresh = openSession(displayName_);
    lock.lock();
    if (fresh && !stopping_) {
      session_ = std::move(fresh);
      connected_.store(true, std::memory_order_release);
    }
  }
}

void X11EventService::drainEvents(Session& s) {
  // One change comes as several events; reading the keymap once after them is enough.
  bool keymapChanged = false;
  while (XPending(s.dpy) > 0) {
    XEvent event;
    XNextEvent(s.dpy, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      keymapChanged = keymapChanged || event.xmapping.request != MappingPointer;
    } else if (s.xkbEventBase >= 0 && event.type == s.xkbEventBase) {
      keymapChanged = true;
    } else if (s.randrEventBase >= 0 && (event.type == s.randrEventBase + RRScreenChangeNotify ||
                                         event.type == s.randrEventBase + RRNotify)) {
      XRRUpdateConfiguration(&event);
      monitors_.reset();
    }
  }
  if (keymapChanged && !s.x->lost()) s.keymap.reload();
}

X11EventService::Monitors X11EventService::readMonitors(Session& s) {
  InputRect screen{0, 0, static_cast<double>(DisplayWidth(s.dpy, s.screen)),
                   static_cast<double>(DisplayHeight(s.dpy, s.screen))};
  Monitors result{screen, {}};
  int count = 0;
  XRRMonitorInfo* list = s.hasMonitors ? XRRGetMonitors(s.dpy, s.root, True, &count) : nullptr;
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

const X11EventService::Monitors& X11EventService::monitors(Session& s) {
  drainEvents(s);
  auto now = std::chrono::steady_clock::now();
  // Monitors set by a client (xrandr --setmonitor) send no event, so the list also ages out.
  if (!monitors_ || now - monitorsRead_ >= monitorsMaxAge) {
    monitors_ = readMonitors(s);
    monitorsRead_ = now;
  }
  return *monitors_;
}

InputPoint X11EventService::pointerLocation() {
  std::lock_guard lock(mutex_);
  Session* s = live();
  if (s == nullptr) return {};
  Window rootReturn = None, child = None;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(s->dpy, s->root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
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
  Session* s = live();
  if (s == nullptr) return {};
  return monitors(*s).main;
}

std::vector<InputRect> X11EventService::activeDisplayBounds() {
  std::lock_guard lock(mutex_);
  Session* s = live();
  if (s == nullptr) return {};
  return monitors(*s).active;
}

void X11EventService::postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                                std::int64_t) {
  std::lock_guard lock(mutex_);
  Session* s = live();
  if (s == nullptr) return;
  // X has no click state: applications count clicks by their timing and position.
  switch (type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
    case MouseEventType::rightMouseDragged:
      // A drag is motion while the button is down, which the server already knows.
      if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
      XTestFakeMotionEvent(s->dpy, s->screen, toPixel(at.x), toPixel(at.y), CurrentTime);
      lastMove_ = at;
      break;
    case MouseEventType::leftMouseDown:
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseDown:
    case MouseEventType::rightMouseUp: {
      bool down = type == MouseEventType::leftMouseDown || type == MouseEventType::rightMouseDown;
      XTestFakeButtonEvent(s->dpy, button == rightButtonNumber ? 3 : 1, down, CurrentTime);
      break;
    }
  }
  XFlush(s->dpy);
}

void X11EventService::clickWheel(unsigned int button, std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) {
    XTestFakeButtonEvent(session_->dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(session_->dpy, button, False, CurrentTime);
  }
}

void X11EventService::postScroll(std::int32_t wheel1, std::int32_t wheel2) {
  std::lock_guard lock(mutex_);
  Session* s = live();
  if (s == nullptr) return;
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
  XFlush(s->dpy);
}

void X11EventService::fakeKey(KeyCode code, bool down) {
  XTestFakeKeyEvent(session_->dpy, code, down, CurrentTime);
}

void X11EventService::typeText(Session& s, const std::u16string& text) {
  X11Keymap& keymap = s.keymap;
  std::optional<KeyCode> shift = keymap.existingKey(XK_Shift_L);
  if (!shift) shift = keymap.existingKey(XK_Shift_R);
  bool lent = false;
  for (char32_t c : codePointsOf(text)) {
    KeySym keysym = keysymForCodePoint(c);
    std::optional<X11Keymap::Stroke> stroke = keymap.strokeFor(keysym);
    if (!stroke) continue;
    lent = lent || !keymap.existingKey(keysym);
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
  Session* s = live();
  if (s == nullptr) return;
  drainEvents(*s);
  X11Keymap& keymap = s->keymap;

  // A key that carries text types exactly that text, on whatever keys the keymap has for it.
  if (text && !text->empty()) {
    if (down) typeText(*s, *text);
    XFlush(s->dpy);
    return;
  }

  if (!down) {
    auto pressed = held_.find(code);
    if (pressed == held_.end()) return;
    for (auto key = pressed->second.rbegin(); key != pressed->second.rend(); ++key) {
      fakeKey(*key, false);
    }
    held_.erase(pressed);
    XFlush(s->dpy);
    return;
  }

  std::optional<X11Keymap::Stroke> stroke = keymap.strokeFor(keysymForMacKeyCode(code));
  if (!stroke) return;
  if (!keymap.existingKey(keysymForMacKeyCode(code))) wake_.notify_all();
  // Command is the shortcut key here, which is Control: Command-C copies.
  bool control = flags & (controlKeyFlag | commandKeyFlag);
  bool alt = flags & optionKeyFlag;
  bool shift = (flags & shiftKeyFlag) || stroke->shift;
  std::vector<KeyCode> keys;
  auto modifier = [&](bool wanted, KeySym left, KeySym right) {
    if (!wanted) return;
    std::optional<KeyCode> key = keymap.existingKey(left);
    if (!key) key = keymap.existingKey(right);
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
  XFlush(s->dpy);
}

}  // namespace vorlane::platform
