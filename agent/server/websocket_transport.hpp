#pragma once

// MessageTransport over a WebSocket (version 13) on an accepted TCP socket, with Boost.Beast.

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "server/message_transport.hpp"

namespace vorlane {

class WebSocketTransport final : public MessageTransport,
                                 public std::enable_shared_from_this<WebSocketTransport> {
 public:
  // Incoming messages above this close the connection.
  static constexpr std::size_t maxMessageSize = 16 * 1024 * 1024;
  // How long a closing connection may take to hand over what was queued and finish the closing
  // handshake before its socket is shut; a peer that never reads cannot hold it longer.
  static constexpr std::chrono::seconds closeGrace{2};

  // Bytes queued for a peer that is not taking them, beyond which the connection is given up:
  // terminal output is not throttled, so a phone that stops reading would otherwise grow the
  // agent without bound. The shell's recent output stays in its ring buffer for the next attach.
  static constexpr std::size_t defaultMaxQueuedBytes = 64 * 1024 * 1024;

  // `socket` belongs to the server queue's context.
  explicit WebSocketTransport(boost::asio::ip::tcp::socket socket,
                              std::size_t maxQueuedBytes = defaultMaxQueuedBytes);

  void start(std::function<void()> failed) override;
  void receive(ReceiveHandler handler) override;
  void send(Bytes message, MessageKind kind, std::function<void()> sent) override;
  void cancel() override;

 private:
  enum class Phase { idle, handshaking, open, closing, done };
  struct Outgoing {
    Bytes data;
    bool binary;
    std::function<void()> sent;
  };

  void onAccept(boost::system::error_code ec);
  void doRead();
  void onRead(boost::system::error_code ec);
  void doWrite();
  void onWrite(boost::system::error_code ec);
  void doClose();
  void shutdown();
  void fail();

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::asio::steady_timer graceTimer_;
  Phase phase_ = Phase::idle;
  std::function<void()> failed_;
  ReceiveHandler reader_;  // the outstanding receive request, if any
  bool reading_ = false;
  Bytes readBuffer_;
  // Beast reads straight into readBuffer_ through this view, which must outlive the read.
  std::optional<boost::asio::dynamic_vector_buffer<std::uint8_t, std::allocator<std::uint8_t>>>
      readTarget_;
  std::deque<Outgoing> outgoing_;
  std::size_t queuedBytes_ = 0;
  std::size_t maxQueuedBytes_;
  bool writing_ = false;
};

}  // namespace vorlane
