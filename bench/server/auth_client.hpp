#pragma once

// One phone's authentication, timed from the TCP connect to "auth_ok".

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>

namespace vorlane::bench {

// Milliseconds from connect to "auth_ok", or a negative value when it failed.
inline double timeAuthentication(boost::asio::io_context& io, std::uint16_t port,
                                 const std::string& token) {
  namespace websocket = boost::beast::websocket;
  auto start = std::chrono::steady_clock::now();
  try {
    websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
    std::string auth = R"({"client_name":"Bench","token":")" + token + R"(","type":"auth"})";
    ws.write(boost::asio::buffer(auth));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    auto reply = boost::beast::buffers_to_string(buffer.data());
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
    return reply.find("\"auth_ok\"") != std::string::npos ? ms : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace vorlane::bench
