#pragma once

// A private headless sway for Wayland tests: its own runtime folder and output size, run as an
// unprivileged user where the tests run as root (sway refuses to run as root), ended with the
// object.

#include <sys/types.h>

#include <memory>
#include <string>

#include "temp_dir.hpp"

namespace vorlane::test {

class Sway {
 public:
  // No value when sway is not installed or does not come up; `why` then says which.
  static std::unique_ptr<Sway> start(int width, int height, std::string& why);
  ~Sway();

  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // The compositor's socket as an absolute path, for $WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }
  // Ends the compositor now (for tests of a compositor that goes away).
  void kill();

 private:
  Sway(pid_t pid, TempDir runtimeDir, std::string socket)
      : pid_(pid), runtimeDir_(std::move(runtimeDir)), socket_(std::move(socket)) {}
  pid_t pid_;
  TempDir runtimeDir_;  // a member: removed after the destructor has ended the compositor
  std::string socket_;
};

}  // namespace vorlane::test

// Skips the current test where sway is not installed; fails where it is but does not start.
#define VORLANE_START_SWAY(var, width, height)                         \
  std::string var##Why;                                                \
  auto var = ::vorlane::test::Sway::start(width, height, var##Why);    \
  if (!var) {                                                          \
    if (var##Why == "sway is not installed") GTEST_SKIP() << var##Why; \
    FAIL() << var##Why;                                                \
  }
