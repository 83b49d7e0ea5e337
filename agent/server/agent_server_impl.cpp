#include "server/agent_server_impl.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "queue/serial_queue.hpp"
#include "server/client_connection.hpp"
#include "server/tcp_listener.hpp"
#include "server/websocket_transport.hpp"
#include "vorlane/features.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {
namespace {

// The peer's address, an IPv4 one as such also when it reached the dual-stack socket.
boost::asio::ip::address peerAddress(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  auto address = socket.remote_endpoint(ec).address();
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address;
}

std::string peerText(const boost::asio::ip::address& peer) {
  return peer.is_unspecified() ? std::string() : peer.to_string();
}

}  // namespace

std::shared_ptr<AgentServer> AgentServer::create(std::uint16_t port,
                                                 std::weak_ptr<ServerDelegate> state,
                                                 ServerFeatures features, ServerTimings timings,
                                                 ServerLimits limits) {
  return std::make_shared<ServerHandle>(std::make_shared<AgentServerImpl>(
      port, std::move(state), std::move(features), timings, limits));
}

ServerHandle::~ServerHandle() {
  core_->shutdown();
}

AgentServerImpl::AgentServerImpl(std::uint16_t port, std::weak_ptr<ServerDelegate> state,
                                 ServerFeatures features, ServerTimings timings,
                                 ServerLimits limits)
    : queue_(std::make_unique<SerialQueue>("vorlane.server")),
      context_(&queue_->context()),
      port_(port),
      state_(std::move(state)),
      features_(std::move(features)),
      timings_(timings),
      limits_(limits),
      failedAuthThrottle_(timings.failedAuthHold) {
  restartTimer_.emplace(queue_->context());
  failedAuthLog_.emplace(queue_->context(), features_.log);
  // The server's own extension: admission beside the active client.
  offered_.emplace_back(companionFeature);
  // Made here, off the queue: nothing of theirs runs until a client arrives.
  const ServiceContext context{queue_->context(), state_};
  for (const auto& make : features_.services) {
    auto service = make(context);
    if (!service) continue;
    auto extension = service->extension();
    if (!extension.empty() &&
        std::find(offered_.begin(), offered_.end(), extension) == offered_.end())
      offered_.push_back(std::move(extension));
    services_.push_back(std::move(service));
  }
}

AgentServerImpl::~AgentServerImpl() {
  shutdown();
}

void AgentServerImpl::shutdown() {
  if (!queue_) return;
  // After this (off the queue thread) no handler runs any more; on the queue thread we are the
  // running handler. Either way this thread alone touches the server's objects from here on.
  queue_->stopAndJoin();
  restartTimer_.reset();
  failedAuthLog_.reset();
  if (listener_) listener_->cancel();
  listener_.reset();
  boundPort_ = 0;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [_, connection] : pending) connection->abandon();
  if (active_) active_->abandon();
  auto companions = std::move(companions_);
  companions_.clear();
  for (auto& connection : companions) connection->abandon();
  pending.clear();
  companions.clear();
  active_.reset();
  // Nothing runs on the queue any more; the handlers they installed go with them.
  services_.clear();
  SerialQueue::end(std::move(queue_));
}

boost::asio::io_context& AgentServerImpl::queue() {
  return queue_->context();
}

void AgentServerImpl::start() {
  auto weak = weakSelf();
  boost::asio::post(queue(), [weak] {
    if (auto self = weak.lock()) self->startListener(false);
  });
}

void AgentServerImpl::startListener(bool rebuilding) {
  auto weak = weakSelf();
  if (listener_) listener_->cancel();
  listener_.reset();
  boundPort_ = 0;
  boost::system::error_code ec;
  auto listener = TcpListener::create(queue(), ec);
  if (!listener && rebuilding) {
    // A listener that failed keeps being rebuilt, even while the system refuses new sockets
    // (out of descriptors): giving up here would leave the agent deaf until restarted.
    listenerFailed(ec.message());
  } else if (!listener) {
    // The system refuses the socket at launch: reported once, never retried.
    report(ServerStatus::failed(ec.message()));
  } else {
    listener_ = listener;
    std::weak_ptr<TcpListener> weakListener = listener;
    TcpListener::Handlers handlers;
    handlers.ready = [weak, weakListener] {
      auto self = weak.lock();
      auto listener = weakListener.lock();
      if (!self || !listener || listener != self->listener_) return;
      self->boundPort_ = listener->boundPort();
      self->report(ServerStatus::listening(self->port_));
    };
    handlers.failed = [weak, weakListener](std::string message) {
      auto self = weak.lock();
      auto listener = weakListener.lock();
      if (!self || !listener || listener != self->listener_) return;
      self->listenerFailed(std::move(message));
    };
    handlers.accepted = [weak](boost::asio::ip::tcp::socket socket) {
      auto self = weak.lock();
      if (!self) return;
      auto peer = peerAddress(socket);
      if (!self->admit(peer)) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
      }
      auto transport = self->features_.makeTransport
                           ? self->features_.makeTransport(std::move(socket))
                           : webSocketTransports()(std::move(socket));
      self->accept(std::move(transport), peer);
    };
    listener->start(port_, std::move(handlers));
  }
}

void AgentServerImpl::listenerFailed(std::string message) {
  boundPort_ = 0;
  report(ServerStatus::failed(std::move(message), timings_.listenerRestart));
  // The status stays failed until a rebuilt listener is ready; it is rebuilt for as long as it
  // keeps failing.
  restartTimer_->expires_after(timings_.listenerRestart);
  restartTimer_->async_wait([weak = weakSelf()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->startListener(true);
  });
}

bool AgentServerImpl::admit(const boost::asio::ip::address& peer) {
  std::unordered_map<boost::asio::ip::address, std::size_t> places;
  for (const auto& [_, connection] : pending_) ++places[connection->peer()];
  const std::size_t own = places[peer];
  if (own >= limits_.maxPendingPerPeer) return false;
  if (pending_.size() < limits_.maxPending) return true;
  auto most = std::max_element(places.begin(), places.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == places.end() || most->second <= own + 1) return false;
  std::shared_ptr<ClientConnection> oldest;
  for (const auto& [_, connection] : pending_)
    if (connection->peer() == most->first &&
        (!oldest || connection->startedAt() < oldest->startedAt()))
      oldest = connection;
  oldest->close();  // leaves pending_
  return true;
}

std::shared_ptr<ClientConnection> AgentServerImpl::accept(
    std::shared_ptr<MessageTransport> transport, boost::asio::ip::address peer) {
  auto connection =
      std::make_shared<ClientConnection>(std::move(transport), strongSelf(), std::move(peer));
  pending_.emplace(connection.get(), connection);
  connection->start();
  return connection;
}

void AgentServerImpl::authenticated(const std::shared_ptr<ClientConnection>& connection) {
  pending_.erase(connection.get());
  if (active_ && active_ != connection) {
    auto previous = active_;
    previous->sendMessage(server::Error{std::string(protocol::texts::anotherDeviceConnected)});
    // Its closed() runs while it is still active, so the state hears "no client" first and
    // ends with the new name.
    previous->close();
  }
  active_ = connection;
  ++activeId_;
  if (auto state = state_.lock()) {
    state->connectionBegan(activeId_,
                           ConnectionRecord{.clientName = connection->name(),
                                            .address = peerText(connection->peer()),
                                            .startedAt = std::chrono::system_clock::now(),
                                            .encrypted = connection->encrypted()});
    state->clientChanged(connection->name(), peerText(connection->peer()));
  }
}

bool AgentServerImpl::companionAuthenticated(const std::shared_ptr<ClientConnection>& connection) {
  pending_.erase(connection.get());
  // A companion shows nowhere else: the log is where this computer's user can see it came.
  const auto from = peerText(connection->peer());
  if (companions_.size() >= limits_.maxCompanions) {
    if (features_.log)
      features_.log("companion connection refused" + (from.empty() ? "" : " from " + from) +
                    ": all places taken");
    return false;
  }
  companions_.push_back(connection);
  if (features_.log) features_.log("companion connection" + (from.empty() ? "" : " from " + from));
  return true;
}

void AgentServerImpl::closed(const std::shared_ptr<ClientConnection>& connection) {
  pending_.erase(connection.get());
  std::erase(companions_, connection);
  if (active_ != connection) return;
  active_.reset();
  if (auto state = state_.lock()) {
    state->connectionEnded(activeId_, std::chrono::system_clock::now());
    state->clientChanged(std::nullopt, {});
  }
}

void AgentServerImpl::authenticationFailed(const boost::asio::ip::address& peer) {
  failedAuthLog_->failed(peer);
  if (failedAuthThrottle_.failed(peer, std::chrono::steady_clock::now()) && features_.log)
    features_.log("Vorlane: " +
                  (peer.is_unspecified() ? std::string("an unknown address") : peer.to_string()) +
                  " gave " + std::to_string(FailedAuthThrottle::allowedFailures) +
                  " wrong tokens within a minute; its attempts now wait their turn, one a second");
}

std::chrono::steady_clock::duration AgentServerImpl::authenticationDelay(
    const boost::asio::ip::address& peer) {
  return failedAuthThrottle_.delay(peer, std::chrono::steady_clock::now());
}

void AgentServerImpl::syncFromState() {
  auto state = state_.lock();
  if (!state) return;
  // Read from the state first, so that the lock is held only for the copy.
  auto token = state->token();
  bool keepAwake = state->keepAwake();
  bool ax = state->accessibilityGranted();
  bool sr = state->screenRecordingGranted();
  std::lock_guard guard(lock_);
  _token = std::move(token);
  _keepAwake = keepAwake;
  _ax = ax;
  _sr = sr;
}

void AgentServerImpl::broadcastStatus() {
  syncFromState();
  boost::asio::post(queue(), [weak = weakSelf()] {
    auto self = weak.lock();
    if (self && self->active_) self->active_->sendMessage(self->status());
  });
}

void AgentServerImpl::disconnectAll() {
  syncFromState();  // the new token is in place before anyone can try again
  boost::asio::post(queue(), [weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    if (auto active = self->active_) active->close();
    // A new token ends the companions too: they hold what the old one let in.
    std::vector<std::shared_ptr<ClientConnection>> snapshot = self->companions_;
    for (auto& [_, connection] : self->pending_) snapshot.push_back(connection);
    for (auto& connection : snapshot) connection->close();
  });
}

std::string AgentServerImpl::token() const {
  std::lock_guard guard(lock_);
  return _token;
}

server::Status AgentServerImpl::status() const {
  std::lock_guard guard(lock_);
  return server::Status{_keepAwake, _ax, _sr};
}

std::string AgentServerImpl::computerName() const {
  std::string name = features_.computerName ? features_.computerName() : std::string();
  return name.empty() ? "Mac" : name;
}

std::vector<std::shared_ptr<ServiceSession>> AgentServerImpl::openSessions(
    ClientLink& link, MessageRouter& router, const std::vector<std::string>& granted,
    bool companion) {
  std::vector<std::shared_ptr<ServiceSession>> sessions;
  for (const auto& service : services_) {
    if (companion && !service->servesCompanions()) continue;
    auto extension = service->extension();
    if (!extension.empty() && std::find(granted.begin(), granted.end(), extension) == granted.end())
      continue;
    if (auto session = service->open(link, router)) sessions.push_back(std::move(session));
  }
  return sessions;
}

void AgentServerImpl::report(ServerStatus status) {
  if (auto state = state_.lock()) state->serverStatusChanged(std::move(status));
}

}  // namespace vorlane
