#pragma once

// One accepted connection: its receive loop, authentication, sending and closing. What an
// active client's messages do is up to the feature services, whose sessions this connection
// holds and whose routes it follows.
//
// Everything here runs on the server queue. The host owns a pending connection through its
// pending map and the active one as its active client; the connection holds the host weakly
// and every callback it hands out holds the connection weakly.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/feature_service.hpp"
#include "server/message_router.hpp"
#include "server/message_transport.hpp"
#include "vorlane/features.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ConnectionHost;

class ClientConnection final : public ClientLink,
                               public std::enable_shared_from_this<ClientConnection> {
 public:
  // A connection never outlives the host's queue. `peer` is the remote address, unspecified
  // where there is none.
  ClientConnection(std::shared_ptr<MessageTransport> transport,
                   const std::shared_ptr<ConnectionHost>& host, boost::asio::ip::address peer = {});
  ~ClientConnection() override;
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Opens the transport, starts the receive loop and arms the authentication timeout.
  void start();
  // Closes once: closes the sessions, ends the transport and tells the host. Sends nothing.
  void close() override;
  // The host is going away: end everything without calling back into it.
  void abandon();

  // ClientLink, for the sessions; every send is dropped once closed.
  boost::asio::io_context& queue() override { return queue_; }
  void sendMessage(const ServerMessage& message) override;
  void sendText(Bytes json) override;
  void sendFrame(std::uint8_t channel, ByteView payload, std::function<void()> sent = {}) override;
  void streamFrame(std::uint8_t channel, ByteView payload) override;
  std::size_t queuedBytes() const override { return transport_->queuedBytes(); }
  void whenQueuedBelow(std::size_t bytes, std::function<void()> ready) override;
  std::function<void()> pauseReceiving() override;
  bool granted(std::string_view extension) const override;

  bool isAuthenticated() const { return isAuthenticated_; }
  // Admitted beside the active client (granted "companion").
  bool isCompanion() const { return granted(companionFeature); }
  bool isClosed() const { return isClosed_; }
  const std::string& name() const { return name_; }
  const boost::asio::ip::address& peer() const { return peer_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  // Whether the connection runs inside TLS; known once it is open.
  bool encrypted() const { return transport_->encrypted(); }

 private:
  void receive();
  // (Re)starts the deadline by which the connection must authenticate.
  void armAuthTimer();
  void send(Bytes data, MessageKind kind, std::function<void()> completion);
  void handleText(ByteView bytes);
  void handleBinary(ByteView bytes);
  void authenticate(const ClientMessage& message, ConnectionHost& host);
  // Checks `message` after `delay`, receiving nothing more meanwhile.
  void authenticateLater(ClientMessage message, std::chrono::steady_clock::duration delay);
  void refuse();
  void closeSessions();
  // Whether this connection's messages are routed now: it is the active client or a companion.
  bool routes(const ConnectionHost& host) const;

  std::shared_ptr<MessageTransport> transport_;
  std::weak_ptr<ConnectionHost> host_;
  const boost::asio::ip::address peer_;
  std::chrono::steady_clock::time_point startedAt_;
  boost::asio::io_context& queue_;
  boost::asio::steady_timer authTimer_;
  boost::asio::steady_timer refusalTimer_;
  boost::asio::steady_timer holdTimer_;  // an attempt held by the failed-token throttle
  bool refusalArmed_ = false;
  bool isAuthenticated_ = false;
  bool isClosed_ = false;
  bool handling_ = false;  // a received message is being handled
  bool paused_ = false;    // a session holds the receive loop back
  // What this computer's user reads for a client that gave no name; never sent to it.
  std::string name_ = "phone";
  // Made at authentication: a pending connection holds no routes.
  std::unique_ptr<MessageRouter> router_;
  std::vector<std::shared_ptr<ServiceSession>> sessions_;
  std::vector<std::string> granted_;  // the extensions of "auth_ok"
};

}  // namespace vorlane
