#pragma once

// Opening X connections that can never end the process: Xlib's default error handlers exit,
// so every connection the agent opens goes through here.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace vorlane::platform {

class X11Connection {
 public:
  // Opens `name` (or $DISPLAY when empty). No value when no display can be reached.
  static std::unique_ptr<X11Connection> open(const std::string& name = {});
  ~X11Connection();

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // True once the server has gone away; the Display must then not be used any more.
  bool lost() const { return lost_.load(std::memory_order_acquire); }

 private:
  explicit X11Connection(Display* display) : display_(display) {}
  static void onIOErrorExit(Display* display, void* self);

  Display* display_;
  std::atomic<bool> lost_{false};
};

}  // namespace vorlane::platform
