#pragma once

// One agent per user: a lock file and a local socket in $XDG_RUNTIME_DIR. The first agent holds
// the lock and answers on the socket; a later start asks it to show its window and goes away.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlane {

class SingleInstance {
 public:
  struct Claim {
    std::unique_ptr<SingleInstance> instance;  // set when this process is the first
    bool anotherRunning = false;
  };
  // Neither set: the folder could not hold the lock, so no check is made.
  static Claim claim(const std::filesystem::path& runtimeDir);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts answering later starts on a thread of its own. `showWindow` runs on that thread and
  // must only post to the UI; null: this agent has no window. May be called again to replace it.
  void serve(std::function<void()> showWindow);

  enum class Answer { shown, noWindow, noAnswer };
  // From a later start: asks the running agent to show its window.
  static Answer askToShow(const std::filesystem::path& runtimeDir);

 private:
  SingleInstance(int lockFd, int listenFd, std::filesystem::path socketPath);
  void answer();

  int lockFd_;
  int listenFd_;
  int stopFds_[2] = {-1, -1};
  std::filesystem::path socketPath_;
  std::mutex mutex_;
  std::function<void()> showWindow_;
  std::thread thread_;
};

}  // namespace vorlane
