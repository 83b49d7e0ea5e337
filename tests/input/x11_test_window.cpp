#include "x11_test_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace vorlane::test {
namespace {

void noteLost(Display*, void* flag) {
  static_cast<std::atomic<bool>*>(flag)->store(true);
}

}  // namespace

Display* openSurvivingLoss(const std::string& display, std::atomic<bool>& lost) {
  XInitThreads();
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy != nullptr) XSetIOErrorExitHandler(dpy, noteLost, &lost);
  return dpy;
}

std::unique_ptr<X11TestWindow> X11TestWindow::open(const std::string& display) {
  std::unique_ptr<X11TestWindow> w(new X11TestWindow);
  w->dpy_ = openSurvivingLoss(display, w->lost_);
  if (w->dpy_ == nullptr) return nullptr;
  Display* dpy = w->dpy_;
  int screen = DefaultScreen(dpy);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | StructureNotifyMask;
  w->window_ = XCreateWindow(
      dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
      static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, CopyFromParent, InputOutput,
      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(dpy, w->window_);
  for (XEvent e;;) {
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) break;
  }
  XSetInputFocus(dpy, w->window_, RevertToParent, CurrentTime);
  // Xlib is an XKB client, told of keymap changes only when it asks.
  int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy, &opcode, &w->xkbEventBase_, &error, &major, &minor)) {
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  }
  XSync(dpy, False);
  if (pipe(w->stopPipe_) != 0) return nullptr;
  w->reader_ = std::thread([raw = w.get()] { raw->readLoop(); });
  return w;
}

X11TestWindow::~X11TestWindow() {
  if (reader_.joinable()) {
    char c = 0;
    [[maybe_unused]] ssize_t n = write(stopPipe_[1], &c, 1);
    reader_.join();
  }
  for (int fd : stopPipe_) {
    if (fd >= 0) close(fd);
  }
  // Closing a lost Display hangs threaded Xlib; the connection is left to the process end.
  if (dpy_ != nullptr && !lost_) XCloseDisplay(dpy_);
}

void X11TestWindow::readLoop() {
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      ReceivedEvent r;
      r.type = e.type;
      switch (e.type) {
        case MappingNotify:
          XRefreshKeyboardMapping(&e.xmapping);
          keymap_.clear();
          continue;
        case KeyPress:
        case KeyRelease:
          r.keysym = keysymOf(e.xkey.keycode, e.xkey.state);
          r.state = e.xkey.state;
          break;
        case ButtonPress:
        case ButtonRelease:
          r.button = e.xbutton.button;
          r.state = e.xbutton.state;
          r.x = e.xbutton.x_root;
          r.y = e.xbutton.y_root;
          break;
        case MotionNotify:
          r.state = e.xmotion.state;
          r.x = e.xmotion.x_root;
          r.y = e.xmotion.y_root;
          break;
        default:
          if (e.type == xkbEventBase_) keymap_.clear();
          continue;
      }
      std::lock_guard lock(mutex_);
      events_.push_back(r);
    }
    if (lost_) return;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
  }
}

KeySym X11TestWindow::keysymOf(unsigned int keycode, unsigned int state) {
  // The core protocol's rule for the first group, against the keymap of this moment.
  if (keymap_.empty()) {
    XDisplayKeycodes(dpy_, &minKeycode_, &maxKeycode_);
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(minKeycode_),
                                       maxKeycode_ - minKeycode_ + 1, &perKeycode_);
    keymap_.assign(syms, syms + (maxKeycode_ - minKeycode_ + 1) * perKeycode_);
    XFree(syms);
  }
  if (static_cast<int>(keycode) < minKeycode_ || static_cast<int>(keycode) > maxKeycode_ ||
      perKeycode_ < 2) {
    return NoSymbol;
  }
  const KeySym* row =
      &keymap_[static_cast<std::size_t>((static_cast<int>(keycode) - minKeycode_) * perKeycode_)];
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(row[0], &lower, &upper);
  KeySym shifted = row[1] != NoSymbol ? row[1] : upper;
  return (state & ShiftMask) ? shifted : row[0];
}

std::vector<ReceivedEvent> X11TestWindow::waitFor(
    const std::function<bool(const std::vector<ReceivedEvent>&)>& done,
    std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (done(events_) || std::chrono::steady_clock::now() >= deadline) return events_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<ReceivedEvent> X11TestWindow::waitForCount(int type, std::size_t count) {
  std::vector<ReceivedEvent> all = waitFor([&](const std::vector<ReceivedEvent>& events) {
    return static_cast<std::size_t>(std::count_if(
               events.begin(), events.end(), [&](auto& e) { return e.type == type; })) >= count;
  });
  std::vector<ReceivedEvent> matching;
  std::copy_if(all.begin(), all.end(), std::back_inserter(matching),
               [&](const ReceivedEvent& e) { return e.type == type; });
  return matching;
}

void X11TestWindow::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<KeySym> keyboardMapping(Display* dpy) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
  XFree(syms);
  return out;
}

}  // namespace vorlane::test
