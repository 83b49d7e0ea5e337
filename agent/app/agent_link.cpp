#include "app/agent_link.hpp"

namespace vorlane {

void LinkBoard::publish(AgentLink link) {
  {
    std::lock_guard lock(mutex_);
    link_ = std::move(link);
  }
  published_.notify_all();
}

void LinkBoard::withdraw() {
  std::lock_guard lock(mutex_);
  link_.reset();
}

std::optional<AgentLink> LinkBoard::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  published_.wait_for(lock, timeout, [this] { return link_.has_value(); });
  return link_;
}

LinkBoard& agentLinkBoard() {
  static LinkBoard board;
  return board;
}

}  // namespace vorlane
