#pragma once

// The server behind AgentServer::create(): the listener, the pending and active connections,
// the feature services, and the lock-guarded copy of the agent state's settings.
//
// Its owners hold a ServerHandle; the server's own callbacks hold the server weakly and lock it
// only while they run. Keeping the two apart means such a temporary lock on the queue thread
// never becomes the last owner: whoever drops the last handle ends the server there and then.

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/agent_server.hpp"
#include "server/connection_host.hpp"
#include "server/failed_auth_log.hpp"
#include "server/failed_auth_throttle.hpp"
#include "server/feature_service.hpp"
#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientConnection;
class SerialQueue;
class TcpListener;

class AgentServerImpl final : public ConnectionHost,
                              public std::enable_shared_from_this<AgentServerImpl> {
 public:
  // Use AgentServer::create().
  AgentServerImpl(std::uint16_t port, std::weak_ptr<ServerDelegate> state, ServerFeatures features,
                  ServerTimings timings, ServerLimits limits);
  ~AgentServerImpl() override;
  AgentServerImpl(const AgentServerImpl&) = delete;
  AgentServerImpl& operator=(const AgentServerImpl&) = delete;

  // Closes the listener and every connection and ends the queue thread; see agent_server.hpp.
  // Idempotent; nothing may be called afterwards.
  void shutdown();

  void start();
  void syncFromState();
  void broadcastStatus();
  void disconnectAll();
  std::uint16_t port() const { return port_; }
  std::uint16_t boundPort() const { return boundPort_.load(); }
  boost::asio::io_context& queue() override;

  // On the queue: files a new connection from `peer` under pending and starts it. The listener
  // calls this for every socket admitted; tests hand in transports of their own.
  std::shared_ptr<ClientConnection> accept(std::shared_ptr<MessageTransport> transport,
                                           boost::asio::ip::address peer = {});

  // ConnectionHost: serves the connections, on the queue.
  const ServerTimings& timings() const override { return timings_; }
  std::string token() const override;
  server::Status status() const override;
  std::string computerName() const override;
  void authenticated(const std::shared_ptr<ClientConnection>& connection) override;
  bool companionAuthenticated(const std::shared_ptr<ClientConnection>& connection) override;
  void closed(const std::shared_ptr<ClientConnection>& connection) override;
  bool isActive(const ClientConnection& connection) const override {
    return active_.get() == &connection;
  }
  // On the queue, for inspection by tests and diagnostics.
  const ClientConnection* activeClient() const { return active_.get(); }
  void authenticationFailed(const boost::asio::ip::address& peer) override;
  std::chrono::steady_clock::duration authenticationDelay(
      const boost::asio::ip::address& peer) override;
  const std::vector<std::string>& offeredFeatures() const override { return offered_; }
  std::vector<std::shared_ptr<ServiceSession>> openSessions(ClientLink& link, MessageRouter& router,
                                                            const std::vector<std::string>& granted,
                                                            bool companion) override;
  std::size_t companionCount() const { return companions_.size(); }

 private:
  std::shared_ptr<AgentServerImpl> strongSelf() { return shared_from_this(); }
  std::weak_ptr<AgentServerImpl> weakSelf() { return weak_from_this(); }
  void startListener(bool rebuilding);
  void listenerFailed(std::string message);
  void report(ServerStatus status);
  // Whether one more pending connection from `peer` may come in, making room for it where
  // another address holds more places (see ServerLimits).
  bool admit(const boost::asio::ip::address& peer);

  // Declared first so that it is destroyed last; every other member below that uses the queue
  // is released in the destructor's body before the queue ends.
  std::unique_ptr<SerialQueue> queue_;
  boost::asio::io_context* const context_;
  const std::uint16_t port_;
  const std::weak_ptr<ServerDelegate> state_;
  const ServerFeatures features_;
  const ServerTimings timings_;
  const ServerLimits limits_;

  std::vector<std::shared_ptr<FeatureService>> services_;
  std::vector<std::string> offered_;
  std::shared_ptr<TcpListener> listener_;
  std::optional<boost::asio::steady_timer> restartTimer_;
  std::optional<FailedAuthLog> failedAuthLog_;
  FailedAuthThrottle failedAuthThrottle_;
  std::unordered_map<const ClientConnection*, std::shared_ptr<ClientConnection>> pending_;
  std::shared_ptr<ClientConnection> active_;
  std::vector<std::shared_ptr<ClientConnection>> companions_;
  std::uint64_t activeId_ = 0;  // the active connection's number in the history
  std::atomic<std::uint16_t> boundPort_{0};

  // Guards only the copies below; held for the copy, never while sending or calling out.
  mutable std::mutex lock_;
  std::string _token;
  bool _keepAwake = false;
  bool _ax = false;
  bool _sr = false;
};

// What AgentServer::create() hands out: the owners' reference to the server. Dropping the last
// one shuts the server down on that thread.
class ServerHandle final : public AgentServer {
 public:
  explicit ServerHandle(std::shared_ptr<AgentServerImpl> core) : core_(std::move(core)) {}
  ~ServerHandle() override;

  void start() override { core_->start(); }
  void syncFromState() override { core_->syncFromState(); }
  void broadcastStatus() override { core_->broadcastStatus(); }
  void disconnectAll() override { core_->disconnectAll(); }
  std::uint16_t port() const override { return core_->port(); }
  std::uint16_t boundPort() const override { return core_->boundPort(); }
  boost::asio::io_context& queue() override { return core_->queue(); }

  // For tests that hand the server transports of their own.
  const std::shared_ptr<AgentServerImpl>& core() const { return core_; }

 private:
  std::shared_ptr<AgentServerImpl> core_;
};

}  // namespace vorlane
