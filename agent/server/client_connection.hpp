#pragma once

// One accepted connection: its receive loop, authentication, sending and closing. What an
// active client's messages do is ClientDispatch.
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

#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientDispatch;
class ConnectionHost;

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  // A connection never outlives the host's queue. `peer` is the remote address, unspecified
  // where there is none.
  ClientConnection(std::shared_ptr<MessageTransport> transport,
                   const std::shared_ptr<ConnectionHost>& host, boost::asio::ip::address peer = {});
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Opens the transport, starts the receive loop and arms the authentication timeout.
  void start();
  // One binary message, no completion; dropped once closed.
  void sendBinary(Bytes frame);
  // Terminal output on its channel; while earlier output is still on its way it joins the
  // frame waiting behind it, so a burst leaves in few frames. Dropped once closed.
  void sendTerminalOutput(ByteView bytes);
  // One control message as text; dropped once closed.
  void sendMessage(const ServerMessage& message);
  // Closes once: stops the screen, ends the transport and tells the host. Sends nothing.
  void close();
  // The host is going away: end everything without calling back into it.
  void abandon();

  bool isAuthenticated() const { return isAuthenticated_; }
  bool isClosed() const { return isClosed_; }
  const std::string& name() const { return name_; }
  const boost::asio::ip::address& peer() const { return peer_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  int framesInFlight() const;

 private:
  void receive();
  // True when the shell's input is backed up: the receive loop then resumes once it drains.
  bool holdBackForTerminal();
  void send(Bytes data, MessageKind kind, std::function<void()> completion);
  void handleText(ByteView bytes);
  void handleBinary(ByteView bytes);
  void authenticate(const ClientMessage& message, ConnectionHost& host);
  void refuse();

  std::shared_ptr<MessageTransport> transport_;
  std::weak_ptr<ConnectionHost> host_;
  const boost::asio::ip::address peer_;
  std::chrono::steady_clock::time_point startedAt_;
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
