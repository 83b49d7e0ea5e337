#pragma once

// A private Xvfb for X11 tests: started on a display number it picks itself, ended with the
// object.

#include <sys/types.h>

#include <memory>
#include <string>

namespace vorlane::test {

class Xvfb {
 public:
  // No value when Xvfb is not installed or does not come up.
  static std::unique_ptr<Xvfb> start(int width = 1440, int height = 900, int depth = 24);
  // The same on a free number well above those that Xvfb picks itself, so that restart() finds
  // it still free while other tests start servers of their own.
  static std::unique_ptr<Xvfb> startOnAnUncommonNumber(int width = 1440, int height = 900,
                                                       int depth = 24);
  ~Xvfb();

  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", for XOpenDisplay or $DISPLAY.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  // Ends the server now (for tests of a display that goes away).
  void kill();
  // Ends the server and starts a new one on the same display number; false when it did not
  // come up there (another program may have taken the number meanwhile).
  bool restart();

 private:
  Xvfb(pid_t pid, std::string display, std::string screen)
      : pid_(pid), display_(std::move(display)), screen_(std::move(screen)) {}
  pid_t pid_;
  std::string display_;
  std::string screen_;
};

bool xvfbInstalled();

}  // namespace vorlane::test

// Skips the current test with a clear message when Xvfb cannot run here.
#define VORLANE_START_XVFB(var, ...)                                                \
  auto var = ::vorlane::test::Xvfb::start(__VA_ARGS__);                             \
  if (!var) {                                                                       \
    if (!::vorlane::test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed"; \
    FAIL() << "Xvfb did not start";                                                 \
  }
