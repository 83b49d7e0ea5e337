#pragma once

#include <memory>

#include "state/agent_state.hpp"

namespace vorlane {

// Logs one line per change of the listener or the connected client, never the token; headless
// and with the tray window alike.
void logStateChanges(const std::shared_ptr<AgentState>& state);

}  // namespace vorlane
