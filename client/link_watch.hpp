#pragma once

// When a quiet connection counts as lost. A shell that reads nothing holds the agent's reading
// of the connection, so an agent may be silent for minutes and still be there: its computer
// keeps taking what we send, or answering probes of its closed receive window. The link is
// lost only when, after a "ping", nothing sent was taken for a whole wait.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vorlane::cli {

class LinkWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { wait, ping, lost };

  LinkWatch(Clock::duration wait, Clock::time_point now) : wait_(wait), heard_(now) {}

  // How often check() should run.
  Clock::duration tick() const { return wait_ / 3; }

  // `received` counts the agent's messages so far; `peerTook` says whether its computer took
  // anything we sent since the previous check.
  Step check(Clock::time_point now, std::uint64_t received, bool peerTook);

 private:
  Clock::duration wait_;
  Clock::time_point heard_;
  std::uint64_t received_ = 0;
  std::optional<Clock::time_point> pinged_;
  bool took_ = false;  // since the last ping
};

}  // namespace vorlane::cli
