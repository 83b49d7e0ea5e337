#include "server/tls_sniffing_transport.hpp"

#include <sys/socket.h>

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
  socket_.async_wait(boost::asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this()](boost::system::error_code ec) {
                       if (self->cancelled_) return;
                       if (ec) {
                         self->end();
                         return;
                       }
                       self->onReadable();
                     });
}

void TlsSniffingTransport::onReadable() {
  // Peeked, so the chosen transport reads the whole stream itself.
  std::uint8_t header[recordHeaderSize] = {};
  boost::system::error_code ec;
  std::size_t n =
      socket_.receive(boost::asio::buffer(header), boost::asio::ip::tcp::socket::message_peek, ec);
  if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again ||
      ec == boost::asio::error::interrupted) {
    doSniff();
    return;
  }
  if (ec || n == 0) {
    end();  // closed, or broken, before a single byte
    return;
  }
  if (header[0] != tlsHandshakeRecord || !tls_) {
    choose(false);
    return;
  }
  // A TLS session costs some 90 KiB from its first byte on; one that never finishes its
  // ClientHello must cost no more than a silent socket. So the session starts only once the
  // whole first record is here, and until then the kernel holds the bytes and wakes nobody
  // (SO_RCVLOWAT): a stalled or trickling handshake waits for the deadline at no cost.
  std::size_t needed = recordHeaderSize;
  if (n == recordHeaderSize) {
    const std::size_t length = (std::size_t(header[3]) << 8) | header[4];
    // Major version 3 and a length a ClientHello can have; anything else is no TLS at all.
    if (header[1] != 3 || length == 0 || length > maxRecordLength) {
      end();
      return;
    }
    needed += length;
  }
  std::size_t available = socket_.available(ec);
  if (!ec && available >= needed) {
    setWakeAfter(1);
    choose(true);
    return;
  }
  if (ec || needed <= lowWater_) {
    end();  // woken with fewer than asked for: the peer has closed its side
    return;
  }
  setWakeAfter(needed);
  doSniff();
}

void TlsSniffingTransport::setWakeAfter(std::size_t bytes) {
  lowWater_ = bytes;
  int value = static_cast<int>(bytes);
  setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value);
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
