#pragma once

// A private X server for X11 tests (Xvfb, or Xvnc where the screen must change size): started on
// a display number it picks itself, ended with the object.

#include <sys/types.h>

#include <memory>
#include <string>

namespace vorlane::test {

class Xvfb {
 public:
  // No value when Xvfb is not installed or does not come up.
  static std::unique_ptr<Xvfb> start(int width = 1440, int height = 900, int depth = 24);
  // Xvfb on a random display number far above those servers pick for themselves, for tests
  // that end the server and then expect nothing to answer there: the lowest free number that
  // an ended server leaves is taken at once by the next test on a busy machine.
  static std::unique_ptr<Xvfb> startOnUnsharedNumber(int width, int height);
  // Xvnc, whose screen `xrandr -s` can resize (Xvfb's cannot). No value when Xvnc is not
  // installed or does not come up.
  static std::unique_ptr<Xvfb> startResizable(int width, int height);
  ~Xvfb();

  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", for XOpenDisplay or $DISPLAY.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  // Ends the server now (for tests of a display that goes away).
  void kill();
  // Ends the server and starts a new Xvfb of the same screen on the same display number; false
  // when it did not come up there. Use it with startOnUnsharedNumber(), whose number no other
  // test takes in between.
  bool restart();

 private:
  Xvfb(pid_t pid, std::string display, std::string screen = {})
      : pid_(pid), display_(std::move(display)), screen_(std::move(screen)) {}
  pid_t pid_;
  std::string display_;
  std::string screen_;  // Xvfb's -screen argument; empty for Xvnc
};

bool xvfbInstalled();
bool xvncInstalled();

}  // namespace vorlane::test

// Starts a server with `Xvfb::starter(...)` into `var`, or skips the current test with a clear
// message when the server (`installed()`) is missing, and fails it when it does not come up.
#define VORLANE_START_X_SERVER(var, starter, installed, name, ...)               \
  auto var = ::vorlane::test::Xvfb::starter(__VA_ARGS__);                        \
  if (!var) {                                                                    \
    if (!::vorlane::test::installed()) GTEST_SKIP() << name " is not installed"; \
    FAIL() << name " did not start";                                             \
  }

#define VORLANE_START_XVFB(var, ...) \
  VORLANE_START_X_SERVER(var, start, xvfbInstalled, "Xvfb", __VA_ARGS__)
