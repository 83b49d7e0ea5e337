#pragma once

// What an active client's messages do: the dispatch table to the features, and the
// connection's screen stream with its limit of frames in flight.
//
// Owned by its ClientConnection, which has already decoded the message and checked that it
// comes from the active client. Everything runs on the server queue; the callbacks this hands
// out hold the dispatch weakly.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/message_transport.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ConnectionHost;
class ScreenStreamer;

class ClientDispatch : public std::enable_shared_from_this<ClientDispatch> {
 public:
  // Sends one whole message on the connection (dropped once it is closed); `sent` (may be
  // empty) runs on the queue once the transport has taken it.
  using Send = std::function<void(Bytes data, MessageKind kind, std::function<void()> sent)>;

  ClientDispatch(boost::asio::io_context& queue, Send send);
  ~ClientDispatch();
  ClientDispatch(const ClientDispatch&) = delete;
  ClientDispatch& operator=(const ClientDispatch&) = delete;

  // One decoded text message of the active client.
  void handleMessage(const ClientMessage& message, ConnectionHost& host);
  // One binary message of the active client: terminal input on channel ptyInput.
  void handleBinary(ByteView bytes, ConnectionHost& host);
  // Stops the screen stream and detaches its callbacks; the connection is closing.
  void stopScreen();

  int framesInFlight() const { return framesInFlight_; }
  // Frames handed to the transport and not yet counted as taken.
  static constexpr int maxFramesInFlight = 2;

 private:
  void sendMessage(const ServerMessage& message);
  void startScreen(std::int64_t fps, std::int64_t maxWidth, double quality, ConnectionHost& host);
  void sendFrame(Bytes jpeg);

  boost::asio::io_context& queue_;
  Send send_;
  int framesInFlight_ = 0;
  std::shared_ptr<ScreenStreamer> screen_;  // made on first use
};

}  // namespace vorlane
