#include "app/agent.hpp"

namespace vorlane {

Agent::Agent(AgentStateServices state, ServerFeatures features)
    : state_(AgentState::create(std::move(state))),
      server_(AgentServer::create(state_->port(), state_, std::move(features))) {
  state_->start(server_);
}

Agent::~Agent() {
  // The members would end in this order too; said here, since the order is the point.
  server_.reset();
  state_.reset();
}

}  // namespace vorlane
