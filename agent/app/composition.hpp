#pragma once

// The composition root: the one place that picks this platform's implementation of every seam.

#include <cstdint>
#include <memory>
#include <string_view>

#include "server/server_features.hpp"
#include "state/agent_state.hpp"

namespace vorlane {

// One line to stderr, the agent's log.
void logLine(std::string_view line);

// The stores the agent and the `pair` command share.
struct HostStores {
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<CredentialStore> credentials;
};
HostStores makeHostStores();

// Everything the agent is made of on this machine: what AgentState needs, and the features of
// the server that listens on `port`.
struct AgentServices {
  AgentStateServices state;
  ServerFeatures server;
};
AgentServices makeAgentServices(std::shared_ptr<MainQueue> mainQueue, std::uint16_t port);

// The computer's user-visible name; empty when the system gives none.
std::string computerName();

}  // namespace vorlane
