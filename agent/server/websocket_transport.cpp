#include "server/websocket_transport.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream_base.hpp>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorlane {

namespace beast = boost::beast;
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

}  // namespace

WebSocketTransport::WebSocketTransport(boost::asio::ip::tcp::socket socket,
                                       std::size_t maxQueuedBytes)
    : ws_(std::move(socket)), graceTimer_(ws_.get_executor()), maxQueuedBytes_(maxQueuedBytes) {
  // Our own timers bound every phase (authentication timeout, close grace), so Beast's are off.
  ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                 websocket::stream_base::none(), false});
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "vorlane-agent"); }));
  ws_.read_message_max(maxMessageSize);
  // Whole messages go out as single frames: fewer writes for large screen frames.
  ws_.auto_fragment(false);
}

void WebSocketTransport::start(std::function<void()> failed) {
  if (phase_ != Phase::idle) return;
  failed_ = std::move(failed);
  phase_ = Phase::handshaking;
  // Any path and any headers are accepted; no subprotocol is offered back.
  ws_.async_accept(
      [self = shared_from_this()](boost::system::error_code ec) { self->onAccept(ec); });
}

void WebSocketTransport::onAccept(boost::system::error_code ec) {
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

void WebSocketTransport::receive(ReceiveHandler handler) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  reader_ = std::move(handler);
  if (phase_ == Phase::open) doRead();
}

void WebSocketTransport::doRead() {
  if (reading_ || !reader_) return;
  reading_ = true;
  readBuffer_.clear();
  readTarget_.emplace(readBuffer_);
  ws_.async_read(*readTarget_, [self = shared_from_this()](boost::system::error_code ec,
                                                           std::size_t) { self->onRead(ec); });
}

void WebSocketTransport::onRead(boost::system::error_code ec) {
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

std::size_t WebSocketTransport::costOf(const Outgoing& message) {
  // Two heap blocks at most (the buffer, a completion's captures), each with a header and
  // rounding; screen frames are the only messages with a completion.
  constexpr std::size_t allocatorOverhead = 2 * 32;
  return message.data.capacity() + sizeof(Outgoing) + allocatorOverhead;
}

void WebSocketTransport::send(Bytes message, MessageKind kind, std::function<void()> sent) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  if (kind == MessageKind::close) return;
  enqueue({std::move(message), kind == MessageKind::binary, std::move(sent)});
}

void WebSocketTransport::sendJoinable(std::uint8_t head, ByteView payload) {
  if (phase_ == Phase::closing || phase_ == Phase::done) return;
  // The front message is on its way out while a write is outstanding; any later one can grow.
  bool lastWaits = outgoing_.size() > (writing_ ? 1u : 0u);
  if (lastWaits) {
    Outgoing& last = outgoing_.back();
    std::size_t needed = last.data.size() + payload.size();
    if (last.joinableHead == head && needed <= maxJoinedMessage) {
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
  Outgoing message{{}, true, {}, head};
  message.data.reserve(payload.size() + 1);
  message.data.push_back(head);
  message.data.insert(message.data.end(), payload.begin(), payload.end());
  enqueue(std::move(message));
}

void WebSocketTransport::enqueue(Outgoing message) {
  queuedBytes_ += costOf(message);
  peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
  outgoing_.push_back(std::move(message));
  if (overBound()) return;
  if (phase_ == Phase::open) doWrite();
}

bool WebSocketTransport::overBound() {
  if (queuedBytes_ <= maxQueuedBytes_) return false;
  phase_ = Phase::done;
  dropQueue();
  shutdown();
  fail();
  return true;
}

void WebSocketTransport::dropQueue() {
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

void WebSocketTransport::doWrite() {
  if (writing_ || outgoing_.empty()) return;
  writing_ = true;
  auto& next = outgoing_.front();
  ws_.binary(next.binary);
  ws_.async_write(boost::asio::buffer(next.data),
                  [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                    self->onWrite(ec);
                  });
}

void WebSocketTransport::onWrite(boost::system::error_code ec) {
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
  if (sent) sent();
  if (!outgoing_.empty()) {
    doWrite();
  } else if (phase_ == Phase::closing) {
    doClose();
  }
}

void WebSocketTransport::cancel() {
  switch (phase_) {
    case Phase::idle:
    case Phase::handshaking:
      // Nothing can be delivered before the handshake; abort it.
      phase_ = Phase::done;
      dropQueue();
      shutdown();
      return;
    case Phase::open:
      phase_ = Phase::closing;
      reader_ = nullptr;
      graceTimer_.expires_after(closeGrace);
      graceTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->shutdown();
      });
      if (!writing_) doClose();
      return;
    case Phase::closing:
    case Phase::done:
      return;
  }
}

void WebSocketTransport::doClose() {
  ws_.async_close(websocket::close_code::normal,
                  [self = shared_from_this()](boost::system::error_code) { self->shutdown(); });
}

void WebSocketTransport::shutdown() {
  phase_ = Phase::done;
  graceTimer_.cancel();
  boost::system::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_);
  if (socket.is_open()) {
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
}

void WebSocketTransport::fail() {
  if (auto failed = std::exchange(failed_, nullptr)) failed();
}

}  // namespace vorlane
