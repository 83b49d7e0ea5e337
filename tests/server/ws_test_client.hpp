#pragma once

// A real WebSocket client for tests: Beast over TCP on its own io_context, every wait bounded.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane/bytes.hpp"
#include "vorlane/messages.hpp"

namespace vorlane::test {

struct Received {
  enum class Kind { text, binary, closed, failed, timedOut };
  Kind kind = Kind::timedOut;
  std::string data;
  std::string error;  // what ended the connection, for diagnostics
};

class WsTestClient {
 public:
  using Clock = std::chrono::steady_clock;

  // A `receiveBuffer` above zero caps the socket's receive buffer: what a slow reader has not
  // taken then waits at the server rather than in this side's kernel.
  // A nonempty `source` is the local address to connect from (another loopback address).
  explicit WsTestClient(std::uint16_t port, std::string_view host = "127.0.0.1",
                        std::string_view path = "/", int receiveBuffer = 0,
                        std::string_view source = {})
      : ws_(io_) {
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(host), port);
    ws_.next_layer().open(endpoint.protocol());
    if (!source.empty()) ws_.next_layer().bind({boost::asio::ip::make_address(source), 0});
    if (receiveBuffer > 0) {
      ws_.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    }
    ws_.next_layer().connect(endpoint);
    ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    ws_.read_message_max(64 * 1024 * 1024);
    ws_.handshake(std::string(host), std::string(path));
  }

  void sendText(std::string_view text) { write(asBytes(text), false); }
  void sendBinary(ByteView bytes) { write(bytes, true); }
  void send(const ClientMessage& message) {
    auto bytes = message.encoded();
    write(bytes, false);
  }
  void sendAuth(std::string token, std::string name = "Test Phone") {
    send(client::Auth{std::move(token), std::move(name)});
  }

  // The next message, or closed/failed, or timedOut if nothing came within `timeout`.
  Received next(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    if (!reading_) {
      reading_ = true;
      done_ = false;
      buffer_.clear();
      ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
        done_ = true;
        ec_ = ec;
      });
    }
    io_.restart();
    auto deadline = Clock::now() + timeout;
    while (!done_ && Clock::now() < deadline) io_.run_one_until(deadline);
    if (!done_) return {};
    reading_ = false;
    Received r;
    if (ec_ == boost::beast::websocket::error::closed) {
      r.kind = Received::Kind::closed;
    } else if (ec_) {
      r.kind = Received::Kind::failed;
      r.error = ec_.message();
    } else {
      r.kind = ws_.got_text() ? Received::Kind::text : Received::Kind::binary;
      r.data = boost::beast::buffers_to_string(buffer_.data());
    }
    return r;
  }

  // The next message decoded as a server message; nullopt when none came or it was no text.
  std::optional<ServerMessage> nextMessage(
      std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    auto r = next(timeout);
    if (r.kind != Received::Kind::text) return std::nullopt;
    return ServerMessage::decode(std::string_view(r.data));
  }

  // True when the connection ended (close or failure) within `timeout`, skipping messages.
  bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      auto r = next(left);
      if (r.kind == Received::Kind::closed || r.kind == Received::Kind::failed) return true;
      if (r.kind == Received::Kind::timedOut) return false;
    }
  }

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& stream() { return ws_; }
  // Runs the stream's own asynchronous operations, for tests that drive it themselves.
  boost::asio::io_context& context() { return io_; }

 private:
  void write(ByteView bytes, bool binary) {
    ws_.binary(binary);
    bool written = false;
    boost::system::error_code writeError;
    ws_.async_write(boost::asio::buffer(bytes.data(), bytes.size()),
                    [&](boost::system::error_code ec, std::size_t) {
                      written = true;
                      writeError = ec;
                    });
    io_.restart();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!written && Clock::now() < deadline) io_.run_one_until(deadline);
    if (!written) throw std::runtime_error("write timed out");
    if (writeError) throw boost::system::system_error(writeError);
  }

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  bool reading_ = false;
  bool done_ = false;
  boost::system::error_code ec_;
};

// Shorthands for comparing what arrived.
inline ServerMessage authFailed(std::string reason) {
  return server::AuthFailed{std::move(reason)};
}
inline ServerMessage errorMessage(std::string text) {
  return server::Error{std::move(text)};
}

}  // namespace vorlane::test
