#pragma once

// One agent per user: a lock file and a local socket in $XDG_RUNTIME_DIR. The first agent holds
// the lock and answers on the socket; a later start asks it to show its window and goes away,
// and `pair` asks it for its link.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/agent_link.hpp"

namespace vorlane {

class SingleInstance {
 public:
  struct Claim {
    std::unique_ptr<SingleInstance> instance;  // set when this process is the first
    bool anotherRunning = false;
    // Neither of the above: why no check was made, for the log.
    std::string skipped;
  };
  // Only in a folder private to this user: in one that others can write, another user could
  // hold the lock or put a socket of their own in place.
  static Claim claim(const std::filesystem::path& runtimeDir);

  // Why `runtimeDir` cannot hold the lock and the socket; none when it is this user's alone.
  static std::optional<std::string> folderProblem(const std::filesystem::path& runtimeDir);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts answering later starts on a thread of its own. `showWindow` runs on that thread and
  // must only post to the UI; null: this agent has no window. May be called again to replace it.
  // Links come from `links`, which the agent of this process publishes to.
  void serve(std::function<void()> showWindow, LinkBoard& links = agentLinkBoard());

  enum class Answer { shown, noWindow, noAnswer };
  // From a later start: asks the running agent to show its window.
  static Answer askToShow(const std::filesystem::path& runtimeDir);

  struct Running {
    pid_t pid = 0;                  // 0: not known
    std::optional<AgentLink> link;  // none: it did not answer in time
  };
  // From `pair` or a later start: what the running agent of this user says of itself. None when
  // no agent of this user answers on the socket. `newCertificate`: the agent makes a new TLS
  // certificate first, and its link carries it (no link: it made none).
  static std::optional<Running> askForLink(const std::filesystem::path& runtimeDir,
                                           bool newCertificate = false);

 private:
  SingleInstance(int lockFd, int listenFd, std::filesystem::path socketPath);
  void answer();

  int lockFd_;
  int listenFd_;
  int stopFds_[2] = {-1, -1};
  std::filesystem::path socketPath_;
  std::mutex mutex_;
  std::function<void()> showWindow_;
  LinkBoard* links_ = nullptr;
  std::thread thread_;
};

}  // namespace vorlane
