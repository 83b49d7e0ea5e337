#pragma once

// The agent as app/ owns it: the model and the server it observes, on the main thread.

#include <memory>

#include "server/agent_server.hpp"
#include "server/server_features.hpp"
#include "state/agent_state.hpp"

namespace vorlane {

class Agent {
 public:
  // Main thread, the whole start-up in its order: the state (its token, the keep-awake setting
  // applied), then the server on the state's port with the state as its delegate, which the
  // state syncs and starts before its first refresh and its refresh timer.
  Agent(AgentStateServices state, ServerFeatures features);
  // Main thread, while the main queue still exists. The server ends first: it closes the
  // listener and every connection and joins its queue thread, so no handler there still holds
  // the state, which then ends here rather than on the server thread after the main queue.
  ~Agent();

  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  const std::shared_ptr<AgentState>& state() const { return state_; }
  AgentServer& server() const { return *server_; }

 private:
  std::shared_ptr<MainQueue> mainQueue_;  // where a later `pair` has its work done
  // In this order: made first, ended last.
  std::shared_ptr<AgentState> state_;
  std::shared_ptr<AgentServer> server_;
};

}  // namespace vorlane
