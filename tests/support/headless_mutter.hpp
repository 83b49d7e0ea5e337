#pragma once

// A private headless GNOME compositor for tests: a session bus of its own, PipeWire with
// WirePlumber, and mutter with one 1920x1080 virtual monitor, all run as an unprivileged
// account where the tests run as root, with its own runtime folder. While it runs, the test
// process's environment names its bus, its Wayland socket and its runtime folder.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace vorlane::test {

class HeadlessMutter {
 public:
  // No value when a program is missing or the session does not come up; `why` says which, and
  // `missing` is set when it is a program that is not installed.
  static std::unique_ptr<HeadlessMutter> start(std::string& why, bool& missing);
  ~HeadlessMutter();
  HeadlessMutter(const HeadlessMutter&) = delete;
  HeadlessMutter& operator=(const HeadlessMutter&) = delete;

  // The compositor's socket as an absolute path, for $WAYLAND_DISPLAY.
  std::string socket() const;
  const std::string& runtimeDir() const { return runtimeDir_; }
  // Ends mutter now, leaving the bus and PipeWire (for tests of a compositor that goes away).
  void killMutter();

 private:
  HeadlessMutter(TempDir runtime) : runtime_(std::move(runtime)), runtimeDir_(runtime_.path()) {}
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
  bool waitFor(const std::string& path, pid_t pid);

  TempDir runtime_;
  std::string runtimeDir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<pid_t> pids_;  // in start order: the bus, PipeWire, WirePlumber, mutter
  pid_t mutter_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

}  // namespace vorlane::test
