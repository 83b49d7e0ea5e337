#pragma once

// The server behind AgentServer::create(): the listener, the pending and active connections,
// the shared terminal and injector, and the lock-guarded copy of the agent state's settings.

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/agent_server.hpp"
#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientConnection;
class ServerQueue;
class TcpListener;

class AgentServerImpl final : public AgentServer {
 public:
  // Use AgentServer::create().
  AgentServerImpl(std::uint16_t port, std::weak_ptr<ServerDelegate> state, ServerFeatures features,
                  ServerTimings timings);
  // Closes the listener and every connection and ends the queue thread; see agent_server.hpp.
  ~AgentServerImpl() override;

  void start() override;
  void syncFromState() override;
  void broadcastStatus() override;
  void disconnectAll() override;
  std::uint16_t port() const override { return port_; }
  std::uint16_t boundPort() const override { return boundPort_.load(); }
  boost::asio::io_context& queue() override;

  // On the queue: files a new connection under pending and starts it. The listener calls this
  // for every accepted socket; tests hand in transports of their own.
  std::shared_ptr<ClientConnection> accept(std::shared_ptr<MessageTransport> transport);

  // The rest serves the connections, on the queue.
  const ServerTimings& timings() const { return timings_; }
  std::string token() const;
  server::Status status() const;
  // The name "auth_ok" gives: the computer's name, or "Mac" when the system gives none.
  std::string computerName() const;
  void authenticated(const std::shared_ptr<ClientConnection>& connection);
  void closed(const std::shared_ptr<ClientConnection>& connection);
  bool isActive(const ClientConnection& connection) const { return active_.get() == &connection; }
  TerminalSession* terminal() const { return terminal_.get(); }
  InputInjector* input() const { return input_.get(); }
  std::shared_ptr<ScreenStreamer> makeStreamer();
  bool screenCaptureAllowed() const;
  void keepAwakeRequested(bool on);

 private:
  std::shared_ptr<AgentServerImpl> strongSelf() {
    return std::static_pointer_cast<AgentServerImpl>(shared_from_this());
  }
  std::weak_ptr<AgentServerImpl> weakSelf() { return strongSelf(); }
  void startListener(bool rebuilding);
  void listenerFailed(std::string message);
  void report(ServerStatus status);
  void routeTerminal();

  // Declared first so that it is destroyed last; every other member below that uses the queue
  // is released in the destructor's body before the queue ends.
  std::unique_ptr<ServerQueue> queue_;
  const std::uint16_t port_;
  const std::weak_ptr<ServerDelegate> state_;
  const ServerFeatures features_;
  const ServerTimings timings_;

  std::shared_ptr<TerminalSession> terminal_;
  std::shared_ptr<InputInjector> input_;
  std::shared_ptr<TcpListener> listener_;
  std::optional<boost::asio::steady_timer> restartTimer_;
  std::unordered_map<const ClientConnection*, std::shared_ptr<ClientConnection>> pending_;
  std::shared_ptr<ClientConnection> active_;
  std::atomic<std::uint16_t> boundPort_{0};

  // Guards only the copies below; held for the copy, never while sending or calling out.
  mutable std::mutex lock_;
  std::string _token;
  bool _keepAwake = false;
  bool _ax = false;
  bool _sr = false;
};

}  // namespace vorlane
