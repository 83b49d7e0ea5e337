#pragma once

// One HTTP exchange over a real loopback connection, read as raw bytes.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include <poll.h>

namespace vorlane::test {

struct Exchange {
  std::string reply;  // everything the server sent
  bool closed = false;
};

// Sends `request` on a fresh connection and reads until the server closes, or `timeout`.
inline Exchange httpExchange(std::uint16_t port, const std::string& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(s, boost::asio::buffer(request));
  Exchange result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (poll(&p, 1, 50) == 0) continue;
    boost::system::error_code ec;
    auto n = s.read_some(boost::asio::buffer(buf), ec);
    if (ec) {
      result.closed = true;
      break;
    }
    result.reply.append(buf, n);
  }
  return result;
}

inline std::string statusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

// How many responses `reply` holds.
inline std::size_t answersIn(const std::string& reply) {
  std::size_t n = 0;
  for (auto at = reply.find("HTTP/1.1 "); at != std::string::npos;
       at = reply.find("HTTP/1.1 ", at + 1))
    ++n;
  return n;
}

}  // namespace vorlane::test
