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

void LinkBoard::onRenewCertificate(std::function<void()> renew) {
  std::lock_guard lock(mutex_);
  renew_ = std::move(renew);
}

std::optional<AgentLink> LinkBoard::renewCertificate(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!renew_ || !link_) return std::nullopt;
  const std::string before = link_->fingerprint;
  renew_();  // only posts: the agent publishes its new link from its own thread
  if (!published_.wait_for(lock, timeout, [&] { return link_ && link_->fingerprint != before; }))
    return std::nullopt;
  return link_;
}

LinkBoard& agentLinkBoard() {
  static LinkBoard board;
  return board;
}

}  // namespace vorlane
