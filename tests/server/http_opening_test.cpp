// The opening HTTP request of a connection: the default answers, the limits, and the seam
// through which requests are answered or vetted before the WebSocket handshake.

#include "server/http_handler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/field.hpp>
#include <string>

#include <poll.h>

#include "server/websocket_transport.hpp"
#include "server_fixture.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

struct Exchange {
  std::string reply;  // everything the server sent
  bool closed = false;
};

// Sends `request` on a fresh connection and reads until the server closes, or `timeout`.
Exchange httpExchange(std::uint16_t port, const std::string& request,
                      std::chrono::milliseconds timeout = 2s) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer(request));
  Exchange result;
  auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (Clock::now() < deadline) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (poll(&p, 1, 50) == 0) continue;
    boost::system::error_code ec;
    auto n = s.read_some(asio::buffer(buf), ec);
    if (ec) {
      result.closed = true;
      break;
    }
    result.reply.append(buf, n);
  }
  return result;
}

std::string statusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

// A GET whose start line and headers, the blank line included, are exactly `size` bytes.
std::string requestOfHeaderSize(std::size_t size) {
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ";
  std::string tail = "\r\n\r\n";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

TEST(HttpOpening, DefaultAnswersAndLimits) {
  RunningServer running;
  auto port = running.waitListening();
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"a page request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 426 Upgrade Required"},
      {"header just under 8 KiB", requestOfHeaderSize(8 * 1024 - 1),
       "HTTP/1.1 426 Upgrade Required"},
      {"header of 8 KiB", requestOfHeaderSize(8 * 1024),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"header of 64 KiB", requestOfHeaderSize(64 * 1024),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"body over 4 KiB",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
       "HTTP/1.1 413 Payload Too Large"},
      {"no HTTP at all", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"frame sent before the handshake's answer",
       "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
       "\x81\x05hello",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto e = httpExchange(port, tc.request);
    EXPECT_EQ(statusLine(e.reply), tc.status);
    EXPECT_TRUE(e.closed);
  }
  auto page = httpExchange(port, cases[0].request);
  EXPECT_NE(page.reply.find("\r\nUpgrade: websocket\r\n"), std::string::npos);
  EXPECT_NE(page.reply.find("Vorlane agent"), std::string::npos);
  EXPECT_EQ(page.reply.find("WebSocket handshake"), std::string::npos);
  // None of them disturbed the WebSocket side.
  WsTestClient c(port);
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST(HttpOpening, AStalledRequestEndsWithTheAuthenticationTimeout) {
  RunningServer running;
  auto port = running.waitListening();
  auto start = Clock::now();
  auto e = httpExchange(port, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ", 3s);
  auto waited = Clock::now() - start;
  EXPECT_TRUE(e.closed);
  EXPECT_EQ(e.reply, "");
  EXPECT_GE(waited, fastTimings().authTimeout - 50ms);
  EXPECT_LT(waited, fastTimings().authTimeout + 1s);
}

// A transport made through the features, whose handler serves a page with keep-alive, refuses
// upgrades from a foreign origin, lets the rest upgrade.
ServerFeatures withPageHandler() {
  auto features = plainFeatures();
  features.makeTransport = webSocketTransports([](const HttpRequest& request) {
    if (request[http::field::origin] == "http://elsewhere.example")
      return HttpDecision::respond(plainTextResponse(request, http::status::forbidden, "no\n"));
    if (request.target() == "/page")
      return HttpDecision::respond(plainTextResponse(request, http::status::ok, "page\n"), true);
    return HttpDecision::upgrade();
  });
  return features;
}

TEST(HttpOpening, InstalledHandlerServesKeepsAliveBoundedAndVetsUpgrades) {
  RunningServer running(fastTimings(), withPageHandler());
  auto port = running.waitListening();
  // Pipelined requests on one connection: answered in turn until the bound, then closed.
  std::string many;
  for (int i = 0; i < HttpLimits::maxRequestsPerConnection + 5; ++i)
    many += "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  auto e = httpExchange(port, many);
  std::size_t answers = 0;
  for (auto at = e.reply.find("HTTP/1.1 200 OK"); at != std::string::npos;
       at = e.reply.find("HTTP/1.1 200 OK", at + 1))
    ++answers;
  EXPECT_EQ(answers, static_cast<std::size_t>(HttpLimits::maxRequestsPerConnection));
  EXPECT_NE(e.reply.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(e.closed);

  auto foreign = httpExchange(port,
                              "GET / HTTP/1.1\r\nHost: x\r\nOrigin: http://elsewhere.example\r\n"
                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(statusLine(foreign.reply), "HTTP/1.1 403 Forbidden");

  WsTestClient c(port);
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

}  // namespace
}  // namespace vorlane::test
