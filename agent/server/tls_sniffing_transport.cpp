#include "server/tls_sniffing_transport.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <utility>

#include "server/tls_server_context.hpp"
#include "server/websocket_transport.hpp"

namespace vorlane {

TlsSniffingTransport::TlsSniffingTransport(boost::asio::ip::tcp::socket socket,
                                           std::shared_ptr<TlsServerContext> tls,
                                           HttpHandler handler)
    : socket_(std::move(socket)), tls_(std::move(tls)), handler_(std::move(handler)) {}

void TlsSniffingTransport::start(std::function<void()> failed) {
  if (started_ || cancelled_) return;
  started_ = true;
  failed_ = std::move(failed);
  doSniff();
}

void TlsSniffingTransport::doSniff() {
  socket_.async_wait(boost::asio::ip::tcp::socket::wait_read, [self = shared_from_this()](
                                                                  boost::system::error_code ec) {
    if (self->cancelled_) return;
    if (ec) {
      self->end();
      return;
    }
    std::uint8_t first = 0;
    // Peeked, so the chosen transport reads the whole stream itself.
    std::size_t n = self->socket_.receive(boost::asio::buffer(&first, 1),
                                          boost::asio::ip::tcp::socket::message_peek, ec);
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again ||
        ec == boost::asio::error::interrupted) {
      self->doSniff();
    } else if (ec || n == 0) {
      self->end();  // closed, or broken, before a single byte
    } else {
      self->choose(first == tlsHandshakeRecord);
    }
  });
}

void TlsSniffingTransport::choose(bool tls) {
  auto context = tls && tls_ ? tls_->current() : nullptr;
  if (context) {
    auto transport =
        std::make_shared<TlsWebSocketTransport>(std::move(socket_), std::move(context));
    if (handler_) transport->handleHttpWith(handler_);
    inner_ = std::move(transport);
  } else {
    // Without a certificate a ClientHello is just bytes that are not HTTP: the plain transport
    // answers "bad request", and a TLS client reads that as a failed handshake.
    auto transport = std::make_shared<WebSocketTransport>(std::move(socket_));
    if (handler_) transport->handleHttpWith(handler_);
    inner_ = std::move(transport);
  }
  if (next_) inner_->onNextRequest(std::move(next_));
  if (limit_) inner_->limitMessages(*limit_);
  inner_->start(std::move(failed_));
  if (reader_) inner_->receive(std::move(reader_));
  for (auto& held : std::exchange(held_, {}))
    inner_->send(std::move(held.data), held.kind, std::move(held.sent));
}

void TlsSniffingTransport::onNextRequest(std::function<void()> next) {
  if (inner_)
    inner_->onNextRequest(std::move(next));
  else
    next_ = std::move(next);
}

void TlsSniffingTransport::receive(ReceiveHandler handler) {
  if (cancelled_) return;
  if (inner_)
    inner_->receive(std::move(handler));
  else
    reader_ = std::move(handler);
}

void TlsSniffingTransport::limitMessages(std::size_t maxBytes) {
  if (inner_)
    inner_->limitMessages(maxBytes);
  else
    limit_ = maxBytes;
}

void TlsSniffingTransport::send(Bytes message, MessageKind kind, std::function<void()> sent) {
  if (cancelled_) return;
  if (inner_)
    inner_->send(std::move(message), kind, std::move(sent));
  else
    held_.push_back({std::move(message), kind, std::move(sent)});
}

void TlsSniffingTransport::sendJoinable(ByteView head, ByteView payload) {
  if (inner_)
    inner_->sendJoinable(head, payload);
  else
    MessageTransport::sendJoinable(head, payload);
}

std::size_t TlsSniffingTransport::queuedBytes() const {
  return inner_ ? inner_->queuedBytes() : 0;
}

void TlsSniffingTransport::whenQueuedBelow(std::size_t bytes, std::function<void()> ready) {
  if (inner_)
    inner_->whenQueuedBelow(bytes, std::move(ready));
  else
    ready();
}

bool TlsSniffingTransport::encrypted() const {
  return inner_ && inner_->encrypted();
}

void TlsSniffingTransport::cancel() {
  if (inner_) {
    inner_->cancel();
    return;
  }
  if (cancelled_) return;
  // Nothing can have been delivered yet; what was held goes with the socket.
  cancelled_ = true;
  held_.clear();
  reader_ = nullptr;
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TlsSniffingTransport::end() {
  cancel();
  if (auto failed = std::exchange(failed_, nullptr)) failed();
}

}  // namespace vorlane
