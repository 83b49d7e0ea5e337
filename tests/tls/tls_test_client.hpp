#pragma once

// A TLS WebSocket client for tests, with OpenSSL through Asio and Beast on its own io_context;
// every wait is bounded. It trusts any certificate and reports the one it was shown, so a test
// can compare it with what the link pins.

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "vorlane/fingerprint.hpp"
#include "vorlane/messages.hpp"

namespace vorlane::test {

class TlsTestClient {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects over TCP; nothing is sent yet. `maxVersion` 0: any the library offers.
  explicit TlsTestClient(std::uint16_t port, int maxVersion = 0)
      : tls_(boost::asio::ssl::context::tls_client), ws_(io_, tls_) {
    if (maxVersion != 0) SSL_set_max_proto_version(ws_.next_layer().native_handle(), maxVersion);
    ws_.next_layer().set_verify_mode(boost::asio::ssl::verify_none);
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    boost::beast::get_lowest_layer(ws_).connect(endpoint);
  }

  // The TLS handshake; the error, if it failed or did not end within `timeout`.
  boost::system::error_code handshake(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::optional<boost::system::error_code> result;
    ws_.next_layer().async_handshake(boost::asio::ssl::stream_base::client,
                                     [&](boost::system::error_code ec) { result = ec; });
    runUntil(result, timeout);
    return *result;
  }

  // SHA-256 of the DER of the certificate the server showed, lower-case hex.
  std::string peerFingerprint() {
    X509* certificate = SSL_get1_peer_certificate(ws_.next_layer().native_handle());
    if (!certificate) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    X509_free(certificate);
    return fingerprintText(ByteView(digest, length));
  }
  int negotiatedVersion() { return SSL_version(ws_.next_layer().native_handle()); }

  boost::system::error_code upgrade() {
    std::optional<boost::system::error_code> result;
    ws_.async_handshake("127.0.0.1", "/", [&](boost::system::error_code ec) { result = ec; });
    runUntil(result, std::chrono::seconds(5));
    return *result;
  }

  void sendAuth(const std::string& token) {
    auto bytes = ClientMessage(client::Auth{token, "TLS Test"}).encoded();
    std::optional<boost::system::error_code> result;
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(bytes.data(), bytes.size()),
                    [&](boost::system::error_code ec, std::size_t) { result = ec; });
    runUntil(result, std::chrono::seconds(5));
  }

  std::optional<ServerMessage> nextMessage(
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::optional<boost::system::error_code> result;
    buffer_.clear();
    ws_.async_read(buffer_, [&](boost::system::error_code ec, std::size_t) { result = ec; });
    runUntil(result, timeout);
    if (*result) return std::nullopt;
    return ServerMessage::decode(boost::beast::buffers_to_string(buffer_.data()));
  }

  // Writes raw bytes on the TCP socket, under any TLS.
  void sendRaw(std::string_view bytes) {
    boost::asio::write(boost::beast::get_lowest_layer(ws_), boost::asio::buffer(bytes));
  }

  boost::asio::ip::tcp::socket& socket() { return boost::beast::get_lowest_layer(ws_); }

 private:
  // Past the timeout the socket is closed and the operation's handler runs here, aborted, so that
  // it never outlives `result`; the result is then timed_out.
  void runUntil(std::optional<boost::system::error_code>& result,
                std::chrono::milliseconds timeout) {
    io_.restart();
    auto deadline = Clock::now() + timeout;
    while (!result && Clock::now() < deadline) io_.run_one_until(deadline);
    if (result) return;
    boost::system::error_code ignored;
    socket().close(ignored);
    while (!result) io_.run_one();
    result = boost::asio::error::timed_out;
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace vorlane::test
