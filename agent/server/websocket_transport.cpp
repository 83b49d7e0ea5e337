#include "server/websocket_transport.hpp"

#include <boost/asio/ssl/stream_base.hpp>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream_base.hpp>
#include <mutex>
#include <utility>

#include "server/tls_sniffing_transport.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorlane {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// A backlog this large, once released, is handed back to the system.
constexpr std::size_t worthReturning = 4 << 20;

void giveBackMemory(std::size_t released) {
  // glibc keeps the freed pages of the server thread's arena; a backlog is rare and large, and
  // a phone-sized agent should not keep the peak of the worst client it ever had.
#if defined(__GLIBC__)
  if (released >= worthReturning) malloc_trim(0);
#else
  (void)released;
#endif
}

// A message of the largest sizes is read into a buffer that doubles as it fills, and freed once
// handled. glibc maps a block that large on its own, but after freeing one it raises its
// mapping and trimming thresholds to that size, so the next large message is read from the
// heap, and the heap keeps the 32 MiB it grew by for good (malloc_trim leaves a thread arena's
// top alone). Fixed thresholds keep every block of worthReturning or more a mapping of its own,
// unmapped when freed; smaller blocks, screen frames among them, stay on the heap, which keeps
// up to twice that for reuse, as glibc's own adjustment would.
void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(worthReturning));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * worthReturning));
  });
#endif
}

}  // namespace

template <class Stream>
BasicWebSocketTransport<Stream>::BasicWebSocketTransport(
    boost::asio::ip::tcp::socket socket, std::size_t maxQueuedBytes) requires(!overTls)
    : ws_(std::move(socket)), graceTimer_(ws_.get_executor()), maxQueuedBytes_(maxQueuedBytes) {
  configure();
}

template <class Stream>
BasicWebSocketTransport<Stream>::BasicWebSocketTransport(
    boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
    std::size_t maxQueuedBytes) requires(overTls)
    : tls_(std::move(tls)),
      ws_(std::move(socket), *tls_),
      graceTimer_(ws_.get_executor()),
      maxQueuedBytes_(maxQueuedBytes) {
  configure();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::configure() {
  returnLargeBlocksWhenFreed();
  // Our own timers bound every phase (authentication timeout, close grace), so Beast's are off.
  ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                 websocket::stream_base::none(), false});
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "vorlane-agent"); }));
  ws_.read_message_max(maxMessageSizeBeforeAuth);
  // Whole messages go out as single frames: fewer writes for large screen frames.
  ws_.auto_fragment(false);
}

template <class Stream>
void BasicWebSocketTransport<Stream>::start(std::function<void()> failed) {
  if (phase_ != Phase::idle) return;
  failed_ = std::move(failed);
  if constexpr (overTls) {
    phase_ = Phase::securing;
    ws_.next_layer().async_handshake(
        boost::asio::ssl::stream_base::server,
        [self = this->shared_from_this()](boost::system::error_code ec) { self->onHandshake(ec); });
  } else {
    doReadRequest();
  }
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onHandshake(boost::system::error_code ec) {
  if (phase_ != Phase::securing) {
    shutdown();  // cancelled while the handshake ran
    return;
  }
  if (ec) {
    end();  // not TLS after all, or not a version or suite we serve: no one to answer
    return;
  }
  doReadRequest();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::limitMessages(std::size_t maxBytes) {
  ws_.read_message_max(maxBytes);
}

template <class Stream>
void BasicWebSocketTransport<Stream>::doReadRequest() {
  phase_ = Phase::requesting;
  parser_.emplace();
  // Beast's own limit is approximate; it only bounds what is buffered while the header comes.
  // The exact one is checked once the header is complete.
  parser_->header_limit(static_cast<std::uint32_t>(HttpLimits::maxHeaderBytes));
  parser_->body_limit(HttpLimits::maxBodyBytes);
  http::async_read_header(
      ws_.next_layer(), httpBuffer_, *parser_,
      [self = this->shared_from_this()](boost::system::error_code ec, std::size_t headerBytes) {
        if (!ec && headerBytes >= HttpLimits::maxHeaderBytes) ec = http::error::header_limit;
        // Nothing here takes a body, so no coding of one is worth decoding, and where a coding
        // is misread the bytes after it would be taken for the next request: refuse any.
        if (!ec && self->parser_->get().count(http::field::transfer_encoding) != 0)
          ec = http::error::bad_transfer_encoding;
        if (ec || self->phase_ != Phase::requesting) {
          self->onReadRequest(ec);
          return;
        }
        http::async_read(
            self->ws_.next_layer(), self->httpBuffer_, *self->parser_,
            [self](boost::system::error_code ec, std::size_t) { self->onReadRequest(ec); });
      });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onReadRequest(boost::system::error_code ec) {
  if (phase_ != Phase::requesting) {
    shutdown();  // cancelled while reading
    return;
  }
  auto refuse = [this](http::status status, std::string_view text) {
    HttpRequest request;  // the start of what came, for the version; 1.1 when unknown
    if (parser_ && parser_->is_header_done()) request = parser_->get();
    respond(plainTextResponse(request, status, text), false);
  };
  bool headerDone = parser_ && parser_->is_header_done();
  if (ec == http::error::header_limit || (ec == http::error::buffer_overflow && !headerDone)) {
    refuse(http::status::request_header_fields_too_large,
           "vorlane-agent: request header fields too large\n");
  } else if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
    refuse(http::status::payload_too_large, "vorlane-agent: request body too large\n");
  } else if (ec && (ec == http::error::end_of_stream || ec == http::error::partial_message ||
                    ec.category() != http::make_error_code(http::error::bad_version).category())) {
    end();  // the peer went away, or the socket failed: no one to answer
  } else if (ec) {
    refuse(http::status::bad_request, "vorlane-agent: bad request\n");
  } else {
    auto request = parser_->release();
    parser_.reset();
    ++requestsAnswered_;
    auto decision = httpHandler_ ? httpHandler_(request) : defaultHttpHandler(request);
    if (decision.response) {
      bool again = decision.keepAlive && request.keep_alive() &&
                   requestsAnswered_ < HttpLimits::maxRequestsPerConnection;
      respond(std::move(*decision.response), again);
    } else if (httpBuffer_.size() != 0) {
      // A WebSocket client waits for the handshake's answer before it sends anything.
      refuse(http::status::bad_request, "Data before the WebSocket handshake completed\n");
    } else {
      phase_ = Phase::handshaking;
      httpBuffer_ = boost::beast::flat_buffer(0);  // give the request's bytes back
      upgradeRequest_.emplace(std::move(request));
      // Any path and any headers are accepted; no subprotocol is offered back.
      ws_.async_accept(*upgradeRequest_,
                       [self = this->shared_from_this()](boost::system::error_code ec) {
                         self->upgradeRequest_.reset();
                         self->onAccept(ec);
                       });
    }
  }
}

template <class Stream>
void BasicWebSocketTransport<Stream>::respond(HttpResponse response, bool keepAlive) {
  phase_ = Phase::responding;
  response.keep_alive(keepAlive);
  setSecurityHeaders(response);
  // 1xx, 204 and 304 have no body; Beast would give a 304 "Content-Length: 0", where the length
  // may only be left out or be that of the 200.
  const auto status = response.result();
  if (http::to_status_class(status) == http::status_class::informational ||
      status == http::status::no_content || status == http::status::not_modified) {
    response.body().clear();
  } else if (!response.has_content_length()) {
    // A length already set stays: an answer to HEAD gives the length of what GET would send.
    response.prepare_payload();
  }
  response_.emplace(std::move(response));
  http::async_write(
      ws_.next_layer(), *response_,
      [self = this->shared_from_this(), keepAlive](boost::system::error_code ec, std::size_t) {
        self->onRespond(ec, keepAlive);
      });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onRespond(boost::system::error_code ec, bool keepAlive) {
  response_.reset();
  if (phase_ != Phase::responding) {
    shutdown();  // cancelled while writing
    return;
  }
  if (ec) {
    end();
    return;
  }
  if (keepAlive) {
    if (nextRequest_) nextRequest_();
    doReadRequest();
    return;
  }
  // Closing with unread bytes would reset the connection and could destroy the response before
  // the peer reads it: half-close, then read and discard for a bounded time. The owner still
  // counts the connection until then.
  phase_ = Phase::draining;
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws_).shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  graceTimer_.expires_after(closeGrace);
  graceTimer_.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
    if (!ec) self->end();
  });
  httpBuffer_.clear();
  drain();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::drain() {
  ws_.next_layer().async_read_some(
      httpBuffer_.prepare(1024),
      [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->httpBuffer_.clear();
        if (self->phase_ != Phase::draining) return;
        if (ec) {
          self->end();
          return;
        }
        self->drain();
      });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onAccept(boost::system::error_code ec) {
  if (phase_ != Phase::handshaking) {
    shutdown();  // cancelled while the handshake ran
    return;
  }
  if (ec) {
    phase_ = Phase::done;
    shutdown();
    fail();
    return;
  }
  phase_ = Phase::open;
  if (reader_) doRead();
  doWrite();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::receive(ReceiveHandler handler) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  reader_ = std::move(handler);
  if (phase_ == Phase::open) doRead();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::doRead() {
  if (reading_ || !reader_) return;
  reading_ = true;
  readBuffer_.clear();
  readTarget_.emplace(readBuffer_);
  doReadChunk();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::doReadChunk() {
  // Asked for a whole message, Beast would size the buffer to the rest of the frame at once,
  // whatever arrived: a peer announcing 16 MiB would pin 16 MiB with 14 bytes.
  ws_.async_read_some(*readTarget_, readChunk,
                      [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (!ec && self->phase_ == Phase::open && !self->ws_.is_message_done()) {
                          self->doReadChunk();
                          return;
                        }
                        self->onRead(ec);
                      });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onRead(boost::system::error_code ec) {
  reading_ = false;
  readTarget_.reset();
  if (phase_ != Phase::open) return;
  auto handler = std::exchange(reader_, nullptr);
  if (!handler) return;
  if (ec == websocket::error::closed) {
    // The peer's close frame; Beast has answered it and shut the socket.
    phase_ = Phase::done;
    handler({}, IncomingMessage{MessageKind::close, {}});
    return;
  }
  if (ec) {
    handler(ec, {});
    return;
  }
  handler({}, IncomingMessage{ws_.got_text() ? MessageKind::text : MessageKind::binary,
                              std::move(readBuffer_)});
}

template <class Stream>
std::size_t BasicWebSocketTransport<Stream>::costOf(const Outgoing& message) {
  // Two heap blocks at most (the buffer, a completion's captures), each with a header and
  // rounding; screen frames are the only messages with a completion.
  constexpr std::size_t allocatorOverhead = 2 * 32;
  return message.data.capacity() + sizeof(Outgoing) + allocatorOverhead;
}

template <class Stream>
void BasicWebSocketTransport<Stream>::send(Bytes message, MessageKind kind,
                                           std::function<void()> sent) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  if (kind == MessageKind::close) return;
  enqueue({std::move(message), kind == MessageKind::binary, std::move(sent)});
}

template <class Stream>
void BasicWebSocketTransport<Stream>::sendJoinable(ByteView head, ByteView payload) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  // The front message is on its way out while a write is outstanding; any later one can grow.
  bool lastWaits = outgoing_.size() > (writing_ ? 1u : 0u);
  if (lastWaits && !head.empty()) {
    Outgoing& last = outgoing_.back();
    std::size_t needed = last.data.size() + payload.size();
    if (last.joinableHead == head.size() &&
        std::equal(head.begin(), head.end(), last.data.begin()) && needed <= maxJoinedMessage) {
      std::size_t before = last.data.capacity();
      if (needed > before)
        last.data.reserve(std::min(maxJoinedMessage, std::max(needed, 2 * before)));
      last.data.insert(last.data.end(), payload.begin(), payload.end());
      queuedBytes_ += last.data.capacity() - before;
      peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
      overBound();
      return;
    }
  }
  Outgoing message{{}, true, {}, static_cast<std::uint32_t>(head.size())};
  message.data.reserve(head.size() + payload.size());
  message.data.insert(message.data.end(), head.begin(), head.end());
  message.data.insert(message.data.end(), payload.begin(), payload.end());
  enqueue(std::move(message));
}

template <class Stream>
void BasicWebSocketTransport<Stream>::enqueue(Outgoing message) {
  queuedBytes_ += costOf(message);
  peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
  outgoing_.push_back(std::move(message));
  if (overBound()) return;
  if (phase_ == Phase::open) doWrite();
}

template <class Stream>
bool BasicWebSocketTransport<Stream>::overBound() {
  if (queuedBytes_ <= maxQueuedBytes_) return false;
  dropQueue();
  end();
  return true;
}

template <class Stream>
void BasicWebSocketTransport<Stream>::whenQueuedBelow(std::size_t bytes,
                                                      std::function<void()> ready) {
  if (queuedBytes_ < bytes) {
    drained_ = nullptr;
    ready();
    return;
  }
  drainMark_ = bytes;
  drained_ = std::move(ready);
}

template <class Stream>
void BasicWebSocketTransport<Stream>::dropQueue() {
  drained_ = nullptr;
  std::size_t freed = 0;
  // The message being written is released by its own (aborted) completion.
  std::size_t keep = writing_ ? 1 : 0;
  while (outgoing_.size() > keep) {
    freed += costOf(outgoing_.back());
    outgoing_.pop_back();
  }
  queuedBytes_ -= std::min(freed, queuedBytes_);
  outgoing_.shrink_to_fit();
  peakQueuedBytes_ = 0;
  giveBackMemory(freed);
}

template <class Stream>
void BasicWebSocketTransport<Stream>::doWrite() {
  if (writing_ || outgoing_.empty()) return;
  writing_ = true;
  auto& next = outgoing_.front();
  ws_.binary(next.binary);
  ws_.async_write(boost::asio::buffer(next.data),
                  [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
                    self->onWrite(ec);
                  });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::onWrite(boost::system::error_code ec) {
  writing_ = false;
  if (ec) {
    dropQueue();
    if (phase_ == Phase::open) fail();
    if (phase_ == Phase::closing) shutdown();
    return;
  }
  auto sent = std::move(outgoing_.front().sent);
  queuedBytes_ -= costOf(outgoing_.front());
  outgoing_.pop_front();
  if (outgoing_.empty()) {
    // A backlog has drained: its memory goes back rather than waiting for the next peak.
    giveBackMemory(std::exchange(peakQueuedBytes_, 0));
  }
  if (drained_ && queuedBytes_ < drainMark_) std::exchange(drained_, nullptr)();
  if (sent) sent();
  if (!outgoing_.empty()) {
    doWrite();
  } else if (phase_ == Phase::closing) {
    doClose();
  }
}

template <class Stream>
void BasicWebSocketTransport<Stream>::cancel() {
  switch (phase_) {
    case Phase::idle:
    case Phase::securing:
    case Phase::requesting:
    case Phase::responding:
    case Phase::handshaking:
      // Nothing can be delivered before the handshake; abort it.
      phase_ = Phase::done;
      dropQueue();
      shutdown();
      return;
    case Phase::open:
      phase_ = Phase::closing;
      reader_ = nullptr;
      drained_ = nullptr;
      graceTimer_.expires_after(closeGrace);
      graceTimer_.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->shutdown();
      });
      if (!writing_) doClose();
      return;
    case Phase::draining:  // ends by itself, within the grace
    case Phase::closing:
    case Phase::done:
      return;
  }
}

template <class Stream>
void BasicWebSocketTransport<Stream>::doClose() {
  ws_.async_close(
      websocket::close_code::normal,
      [self = this->shared_from_this()](boost::system::error_code) { self->shutdown(); });
}

template <class Stream>
void BasicWebSocketTransport<Stream>::shutdown() {
  phase_ = Phase::done;
  graceTimer_.cancel();
  boost::system::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_);
  if (socket.is_open()) {
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
}

template <class Stream>
void BasicWebSocketTransport<Stream>::end() {
  phase_ = Phase::done;
  shutdown();
  fail();
}

template <class Stream>
void BasicWebSocketTransport<Stream>::fail() {
  if (auto failed = std::exchange(failed_, nullptr)) failed();
}

template class BasicWebSocketTransport<boost::asio::ip::tcp::socket>;
template class BasicWebSocketTransport<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

TransportFactory webSocketTransports(HttpHandler handler, std::shared_ptr<TlsServerContext> tls) {
  return [handler = std::move(handler), tls = std::move(tls)](
             boost::asio::ip::tcp::socket socket) -> std::shared_ptr<MessageTransport> {
    if (tls) return std::make_shared<TlsSniffingTransport>(std::move(socket), tls, handler);
    auto transport = std::make_shared<WebSocketTransport>(std::move(socket));
    if (handler) transport->handleHttpWith(handler);
    return transport;
  };
}

}  // namespace vorlane
