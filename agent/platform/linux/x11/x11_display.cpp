#include "platform/linux/x11/x11_display.hpp"

#include <mutex>

namespace vorlane::platform {
namespace {

// Protocol errors (a window gone between two calls, a failed grab) are expected and harmless.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Returning lets Xlib go on to the per-connection exit handler instead of exiting.
int ignoreIOError(Display*) {
  return 0;
}

void initialiseXlibOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Capture and input run on different threads, each with its own connection.
    XInitThreads();
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(ignoreIOError);
  });
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& name) {
  initialiseXlibOnce();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  std::unique_ptr<X11Connection> connection(new X11Connection(display));
  XSetIOErrorExitHandler(display, &X11Connection::onIOErrorExit, connection.get());
  return connection;
}

void X11Connection::onIOErrorExit(Display*, void* self) {
  static_cast<X11Connection*>(self)->lost_.store(true, std::memory_order_release);
}

X11Connection::~X11Connection() {
  // A lost connection's Display is unusable; closing it would write to a dead socket.
  if (!lost()) XCloseDisplay(display_);
}

}  // namespace vorlane::platform
