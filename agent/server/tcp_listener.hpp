#pragma once

// The listening TCP socket on every local address (IPv6 and IPv4), with address reuse.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlane {

class TcpListener : public std::enable_shared_from_this<TcpListener> {
 public:
  struct Handlers {
    std::function<void()> ready;
    // The listener stopped working; it accepts nothing more.
    std::function<void(std::string message)> failed;
    std::function<void(boost::asio::ip::tcp::socket)> accepted;
  };

  // Opens the socket; an error here means the listener cannot be created at all.
  static std::shared_ptr<TcpListener> create(boost::asio::io_context& queue,
                                             boost::system::error_code& ec);

  // On the queue: binds and listens on `port` (0 picks a free one), then accepts until cancelled
  // or failed. Handlers run on the queue, never inside this call.
  void start(std::uint16_t port, Handlers handlers);
  void cancel();
  // The port bound, 0 before binding.
  std::uint16_t boundPort() const;

 private:
  explicit TcpListener(boost::asio::io_context& queue);
  void doAccept();
  void fail(const boost::system::error_code& ec);

  boost::asio::io_context& queue_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp protocol_ = boost::asio::ip::tcp::v6();
  Handlers handlers_;
  bool cancelled_ = false;
  bool failed_ = false;
};

}  // namespace vorlane
