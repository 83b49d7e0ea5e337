#pragma once

// What the running agent tells a later `pair` and a later start about itself: the port it
// listens on and the token it accepts. The agent is the one authority for both; its stores may
// have changed or vanished since it read them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vorlane {

struct AgentLink {
  std::uint16_t port = 0;
  std::string token;
  // Set when the token lives only in the agent's memory: why it could not be stored.
  std::optional<std::string> notKept;
  // The SHA-256 of the certificate it serves TLS with; empty: none.
  std::string fingerprint;

  bool operator==(const AgentLink&) const = default;
};

// The link of this process's agent, published from the main thread and read from the thread
// that answers later starts.
class LinkBoard {
 public:
  void publish(AgentLink link);
  void withdraw();
  // The published link, waiting up to `timeout` for an agent that is still starting.
  std::optional<AgentLink> wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable published_;
  std::optional<AgentLink> link_;
};

// The process's one board.
LinkBoard& agentLinkBoard();

}  // namespace vorlane
