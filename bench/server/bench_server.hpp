#pragma once

// Runs a real agent server in a child process, so that its memory is measured apart from the
// clients', and tells the parent its port.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "headless_features.hpp"
#include "server/agent_server.hpp"

namespace vorlane::bench {

inline const std::string kToken = "bench-token-0123456789";

// Lifts the descriptor limit to its hard maximum, for this process and its children.
inline void raiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

class ChildServer {
 public:
  // Call before this process starts any thread. `adjust` (may be empty) changes the features
  // in the child before its server is made.
  explicit ChildServer(ServerLimits limits = {}, std::function<void(ServerFeatures&)> adjust = {}) {
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(portPipe[0]);
      close(lifePipe[1]);
      runChild(portPipe[1], lifePipe[0], limits, adjust);
      _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    life_ = lifePipe[1];
    std::uint16_t port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) std::abort();
    close(portPipe[0]);
    port_ = port;
  }
  ~ChildServer() {
    close(life_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // From /proc: "VmHWM" is the peak resident size, "VmRSS" the current one, in kB.
  long memoryKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
  }

 private:
  class Delegate : public ServerDelegate {
   public:
    explicit Delegate(int portFd) : portFd_(portFd) {}
    std::weak_ptr<AgentServer> server;
    std::string token() const override { return kToken; }
    bool keepAwake() const override { return false; }
    bool accessibilityGranted() const override { return false; }
    bool screenRecordingGranted() const override { return false; }
    void serverStatusChanged(ServerStatus status) override {
      auto s = server.lock();
      if (status.kind != ServerStatus::Kind::listening || !s || portFd_ < 0) return;
      std::uint16_t port = s->boundPort();
      if (write(portFd_, &port, sizeof port) != sizeof port) std::abort();
      close(portFd_);
      portFd_ = -1;
    }
    void clientChanged(std::optional<std::string>, std::string) override {}
    void keepAwakeRequested(bool) override {}

   private:
    int portFd_;
  };

  static void runChild(int portFd, int lifeFd, ServerLimits limits,
                       const std::function<void(ServerFeatures&)>& adjust) {
    auto delegate = std::make_shared<Delegate>(portFd);
    auto features = test::headlessFeatures("Bench");
    if (adjust) adjust(features);
    auto server = AgentServer::create(0, delegate, std::move(features), {}, limits);
    delegate->server = server;
    server->syncFromState();
    server->start();
    char c;
    while (read(lifeFd, &c, 1) > 0) {
    }
  }

  pid_t pid_ = -1;
  int life_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vorlane::bench
