#pragma once

// MessageTransport over a WebSocket (version 13) on an accepted TCP socket, with Boost.Beast,
// in the clear or inside TLS. The opening HTTP request is read here first, within HttpLimits,
// and handed to the HttpHandler, which decides between the WebSocket handshake and a response of
// its own. Over TLS the handshake comes first; from then on the two are the same.

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>

#include "server/http_handler.hpp"
#include "server/message_transport.hpp"

namespace vorlane {

// `Stream` is the socket itself, or an ssl::stream over it.
template <class Stream>
class BasicWebSocketTransport final
    : public MessageTransport,
      public std::enable_shared_from_this<BasicWebSocketTransport<Stream>> {
 public:
  static constexpr bool overTls = !std::is_same_v<Stream, boost::asio::ip::tcp::socket>;

  // A message is read in pieces of at most this, so its buffer grows with what arrived.
  static constexpr std::size_t readChunk = 64 * 1024;
  // How long a closing connection may take to hand over what was queued and finish the closing
  // handshake before its socket is shut; a peer that never reads cannot hold it longer.
  static constexpr std::chrono::seconds closeGrace{2};

  // Memory queued for a peer that is not taking it, beyond which the connection is given up:
  // the last resort against a peer that stops reading while messages keep coming (terminal
  // output itself is held back far below this, see TerminalService). Counted as the queue holds
  // it: every message's allocation plus its bookkeeping, so a stream of small messages cannot hide
  // behind a payload count. 16 MiB is several seconds of a phone's link and room for two of the
  // largest screen frames; a client that far behind has lost the stream anyway, and the shell's
  // ring buffer replays its recent output on the next attach.
  static constexpr std::size_t defaultMaxQueuedBytes = 16 * 1024 * 1024;
  // Joined messages (sendJoinable) grow up to this many bytes, head included.
  static constexpr std::size_t maxJoinedMessage = 256 * 1024;

  // `socket` belongs to the server queue's context.
  explicit BasicWebSocketTransport(
      boost::asio::ip::tcp::socket socket,
      std::size_t maxQueuedBytes = defaultMaxQueuedBytes) requires(!overTls);
  // The server's side of TLS with `tls`, which the transport keeps for its life.
  BasicWebSocketTransport(boost::asio::ip::tcp::socket socket,
                          std::shared_ptr<boost::asio::ssl::context> tls,
                          std::size_t maxQueuedBytes = defaultMaxQueuedBytes) requires(overTls);

  // Call before start(); without one, defaultHttpHandler() decides.
  void handleHttpWith(HttpHandler handler) { httpHandler_ = std::move(handler); }

  void start(std::function<void()> failed) override;
  void onNextRequest(std::function<void()> next) override { nextRequest_ = std::move(next); }
  void receive(ReceiveHandler handler) override;
  void limitMessages(std::size_t maxBytes) override;
  void send(Bytes message, MessageKind kind, std::function<void()> sent) override;
  void sendJoinable(ByteView head, ByteView payload) override;
  void cancel() override;

  // What the queue holds now, as counted against the bound.
  std::size_t queuedBytes() const override { return queuedBytes_; }
  void whenQueuedBelow(std::size_t bytes, std::function<void()> ready) override;
  bool encrypted() const override { return overTls; }

 private:
  // (securing ->) requesting -> (responding -> requesting | draining) or handshaking -> open ->
  // closing.
  enum class Phase {
    idle,
    securing,
    requesting,
    responding,
    draining,
    handshaking,
    open,
    closing,
    done
  };
  struct Outgoing {
    Bytes data;
    bool binary;
    std::function<void()> sent;
    // The length of the head that starts a message sendJoinable may grow, else 0.
    std::uint32_t joinableHead = 0;
  };
  // A message's share of the bound: its buffer, its slot and the allocator's headers.
  static std::size_t costOf(const Outgoing& message);

  void enqueue(Outgoing message);
  bool overBound();
  // Releases every queued message the socket is not writing from, and their memory.
  void dropQueue();

  void configure();
  void onHandshake(boost::system::error_code ec);
  void doReadRequest();
  void onReadRequest(boost::system::error_code ec);
  void respond(HttpResponse response, bool keepAlive);
  void onRespond(boost::system::error_code ec, bool keepAlive);
  void drain();
  void onAccept(boost::system::error_code ec);
  void doRead();
  void doReadChunk();
  void onRead(boost::system::error_code ec);
  void doWrite();
  void onWrite(boost::system::error_code ec);
  void doClose();
  void shutdown();
  void fail();
  void end();

  std::shared_ptr<boost::asio::ssl::context> tls_;  // before ws_: its SSL objects use it
  boost::beast::websocket::stream<Stream> ws_;
  boost::asio::steady_timer graceTimer_;
  Phase phase_ = Phase::idle;
  std::function<void()> failed_;
  std::function<void()> nextRequest_;
  HttpHandler httpHandler_;
  // The opening requests: bytes read, and what is parsed, answered or upgraded.
  boost::beast::flat_buffer httpBuffer_{HttpLimits::maxHeaderBytes + HttpLimits::maxBodyBytes};
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<HttpRequest> upgradeRequest_;
  std::optional<HttpResponse> response_;
  int requestsAnswered_ = 0;
  ReceiveHandler reader_;  // the outstanding receive request, if any
  bool reading_ = false;
  Bytes readBuffer_;
  // Beast reads straight into readBuffer_ through this view, which must outlive the read.
  std::optional<boost::asio::dynamic_vector_buffer<std::uint8_t, std::allocator<std::uint8_t>>>
      readTarget_;
  std::deque<Outgoing> outgoing_;
  std::size_t queuedBytes_ = 0;
  std::size_t peakQueuedBytes_ = 0;  // since the queue was last empty
  std::size_t maxQueuedBytes_;
  std::size_t drainMark_ = 0;
  std::function<void()> drained_;  // waits for the queue to fall below drainMark_
  bool writing_ = false;
};

using WebSocketTransport = BasicWebSocketTransport<boost::asio::ip::tcp::socket>;
using TlsWebSocketTransport =
    BasicWebSocketTransport<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

extern template class BasicWebSocketTransport<boost::asio::ip::tcp::socket>;
extern template class BasicWebSocketTransport<
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

class TlsServerContext;

// WebSocket transports whose opening requests `handler` answers; without one,
// defaultHttpHandler() decides. With `tls`, a connection that opens with a TLS handshake gets
// TlsWebSocketTransport under its current context, any other the plain one (see
// TlsSniffingTransport); without, every connection is plain.
TransportFactory webSocketTransports(HttpHandler handler = {},
                                     std::shared_ptr<TlsServerContext> tls = {});

}  // namespace vorlane
