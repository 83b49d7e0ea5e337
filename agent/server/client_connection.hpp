#pragma once

// One accepted connection: its receive loop, authentication, sending and closing. What an
// active client's messages do is ClientDispatch.
//
// Everything here runs on the server queue. The host owns a pending connection through its
// pending map and the active one as its active client; the connection holds the host weakly
// and every callback it hands out holds the connection weakly.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientDispatch;
class ConnectionHost;

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  // A connection never outlives the host's queue.
  ClientConnection(std::shared_ptr<MessageTransport> transport,
                   const std::shared_ptr<ConnectionHost>& host);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Opens the transport, starts the receive loop and arms the authentication timeout.
  void start();
  // One binary message, no completion; dropped once closed.
  void sendBinary(Bytes frame);
  // One control message as text; dropped once closed.
  void sendMessage(const ServerMessage& message);
  // Closes once: stops the screen, ends the transport and tells the host. Sends nothing.
  void close();
  // The host is going away: end everything without calling back into it.
  void abandon();

  bool isAuthenticated() const { return isAuthenticated_; }
  bool isClosed() const { return isClosed_; }
  const std::string& name() const { return name_; }
  int framesInFlight() const;

 private:
  void receive();
  void send(Bytes data, MessageKind kind, std::function<void()> completion);
  void handleText(ByteView bytes);
  void handleBinary(ByteView bytes);
  void authenticate(const ClientMessage& message, ConnectionHost& host);
  void refuse();

  std::shared_ptr<MessageTransport> transport_;
  std::weak_ptr<ConnectionHost> host_;
  boost::asio::io_context& queue_;
  boost::asio::steady_timer authTimer_;
  boost::asio::steady_timer refusalTimer_;
  bool refusalArmed_ = false;
  bool isAuthenticated_ = false;
  bool isClosed_ = false;
  // What this computer's user reads for a client that gave no name; never sent to it.
  std::string name_ = "phone";
  std::shared_ptr<ClientDispatch> dispatch_;
};

}  // namespace vorlane
