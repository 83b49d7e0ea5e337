#pragma once

// One accepted connection: its receive loop, authentication, sending and closing, and the
// dispatch of an active client's messages to the features.
//
// Everything here runs on the server queue. The server owns a pending connection through its
// pending map and the active one as its active client; the connection holds the server weakly
// and every callback it hands out holds the connection weakly.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class AgentServerImpl;
class ScreenStreamer;

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  // A connection never outlives the server's queue.
  ClientConnection(std::shared_ptr<MessageTransport> transport,
                   const std::shared_ptr<AgentServerImpl>& server);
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
  // Closes once: stops the screen, ends the transport and tells the server. Sends nothing.
  void close();
  // The server is going away: end everything without calling back into it.
  void abandon();

  bool isAuthenticated() const { return isAuthenticated_; }
  bool isClosed() const { return isClosed_; }
  const std::string& name() const { return name_; }
  int framesInFlight() const { return framesInFlight_; }

  // Frames handed to the transport and not yet counted as taken.
  static constexpr int maxFramesInFlight = 2;

 private:
  void receive();
  // True when the shell's input is backed up: the receive loop then resumes once it drains.
  bool holdBackForTerminal();
  void send(Bytes data, MessageKind kind, std::function<void()> completion);
  void handleText(ByteView bytes);
  void handleBinary(ByteView bytes);
  void authenticate(const ClientMessage& message, AgentServerImpl& server);
  void refuse();
  void dispatch(const ClientMessage& message, AgentServerImpl& server);
  void startScreen(std::int64_t fps, std::int64_t maxWidth, double quality,
                   AgentServerImpl& server);
  void sendFrame(Bytes jpeg);
  void stopScreen();

  std::shared_ptr<MessageTransport> transport_;
  std::weak_ptr<AgentServerImpl> server_;
  boost::asio::io_context& queue_;
  boost::asio::steady_timer authTimer_;
  boost::asio::steady_timer refusalTimer_;
  bool refusalArmed_ = false;
  bool isAuthenticated_ = false;
  bool isClosed_ = false;
  std::string name_ = "iPhone";
  int framesInFlight_ = 0;
  std::shared_ptr<ScreenStreamer> screen_;  // made on first use
};

}  // namespace vorlane
