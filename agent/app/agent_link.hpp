#pragma once

// What the running agent tells a later `pair` and a later start about itself: the port it
// listens on and the token it accepts. The agent is the one authority for both; its stores may
// have changed or vanished since it read them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

  // The agent's way to a new certificate: it runs on the thread that asks and must only post
  // to the agent's own queue. Empty: none can be made here.
  void onRenewCertificate(std::function<void()> renew);
  // Asks the agent for a new certificate and waits up to `timeout` for the link that carries
  // it; none when the agent made none in time.
  std::optional<AgentLink> renewCertificate(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable published_;
  std::optional<AgentLink> link_;
  std::function<void()> renew_;
};

// The process's one board.
LinkBoard& agentLinkBoard();

}  // namespace vorlane
