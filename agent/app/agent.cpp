#include "app/agent.hpp"

#include "app/agent_link.hpp"

namespace vorlane {
namespace {

AgentLink linkOf(const AgentState& state) {
  return {state.port(), state.token(), state.tokenNotKept(), state.certificate().fingerprint};
}

}  // namespace

Agent::Agent(AgentStateServices state, ServerFeatures features)
    : mainQueue_(state.mainQueue),
      state_(AgentState::create(std::move(state))),
      server_(AgentServer::create(state_->port(), state_, std::move(features))) {
  state_->start(server_);
  // `pair` asks this agent rather than the stores, which may have changed since it read them.
  agentLinkBoard().publish(linkOf(*state_));
  std::weak_ptr<AgentState> weak = state_;
  // `pair --new-certificate` while this agent runs: made here, on the main queue.
  agentLinkBoard().onRenewCertificate([weak, queue = std::weak_ptr<MainQueue>(mainQueue_)] {
    if (auto main = queue.lock())
      main->post([weak] {
        if (auto state = weak.lock()) state->regenerateCertificate();
      });
  });
  state_->addObserver([weak](AgentState::Property property) {
    if (property != AgentState::Property::token && property != AgentState::Property::certificate)
      return;
    if (auto state = weak.lock()) agentLinkBoard().publish(linkOf(*state));
  });
}

Agent::~Agent() {
  agentLinkBoard().onRenewCertificate(nullptr);
  agentLinkBoard().withdraw();
  // The members would end in this order too; said here, since the order is the point.
  server_.reset();
  state_.reset();
}

}  // namespace vorlane
