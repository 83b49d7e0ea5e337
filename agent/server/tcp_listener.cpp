#include "server/tcp_listener.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <utility>

namespace vorlane {

using boost::asio::ip::tcp;

TcpListener::TcpListener(boost::asio::io_context& queue) : queue_(queue), acceptor_(queue) {}

std::shared_ptr<TcpListener> TcpListener::create(boost::asio::io_context& queue,
                                                 boost::system::error_code& ec) {
  std::shared_ptr<TcpListener> listener(new TcpListener(queue));
  auto& acceptor = listener->acceptor_;
  // One dual-stack socket serves IPv6 and IPv4; a host without IPv6 gets an IPv4 socket.
  acceptor.open(tcp::v6(), ec);
  if (!ec) {
    acceptor.set_option(boost::asio::ip::v6_only(false), ec);
    if (ec) acceptor.close();
  }
  if (ec) {
    listener->protocol_ = tcp::v4();
    ec.clear();
    acceptor.open(tcp::v4(), ec);
  }
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return nullptr;
  return listener;
}

void TcpListener::start(std::uint16_t port, Handlers handlers) {
  handlers_ = std::move(handlers);
  boost::system::error_code ec;
  acceptor_.bind(tcp::endpoint(protocol_, port), ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  auto self = shared_from_this();
  if (ec) {
    boost::asio::post(queue_, [self, ec] { self->fail(ec); });
    return;
  }
  boost::asio::post(queue_, [self] {
    if (self->cancelled_) return;
    if (self->handlers_.ready) self->handlers_.ready();
  });
  doAccept();
}

void TcpListener::doAccept() {
  acceptor_.async_accept(
      [weak = weak_from_this()](boost::system::error_code ec, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->cancelled_ || self->failed_) return;
        if (ec) {
          self->fail(ec);
          return;
        }
        boost::system::error_code ignored;
        // Control messages are small and latency matters more than packing them.
        socket.set_option(tcp::no_delay(true), ignored);
        if (self->handlers_.accepted) self->handlers_.accepted(std::move(socket));
        self->doAccept();
      });
}

void TcpListener::fail(const boost::system::error_code& ec) {
  if (cancelled_ || failed_) return;
  failed_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  if (handlers_.failed) handlers_.failed(ec.message());
}

void TcpListener::cancel() {
  cancelled_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  handlers_ = {};
}

std::uint16_t TcpListener::boundPort() const {
  boost::system::error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

}  // namespace vorlane
