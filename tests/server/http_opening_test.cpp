// The opening HTTP request of a connection: the default answers, the limits, and the seam
// through which requests are answered or vetted before the WebSocket handshake.

#include "server/http_handler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/field.hpp>
#include <string>
#include <thread>

#include "http_exchange.hpp"
#include "server/websocket_transport.hpp"
#include "server_fixture.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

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

TEST(HttpOpening, AnyTransferEncodingIsABadRequestThatEndsTheConnection) {
  RunningServer running(fastTimings(), withPageHandler());
  auto port = running.waitListening();
  // What follows would be served on a kept-alive connection if the framing were guessed at.
  const std::string next = "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  for (std::string coding : {"gzip", "identity", "xchunked", "chunked, identity", "chunked"}) {
    SCOPED_TRACE(coding);
    std::string body = coding == "chunked" ? "5\r\nhello\r\n0\r\n\r\n" : "";
    auto e = httpExchange(port, "GET /page HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding +
                                    "\r\n\r\n" + body + next);
    EXPECT_EQ(statusLine(e.reply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(answersIn(e.reply), 1u) << e.reply;
    EXPECT_NE(e.reply.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(e.closed);
  }
}

TEST(HttpOpening, EachKeptAliveRequestGetsItsOwnDeadline) {
  auto timings = fastTimings();
  timings.authTimeout = 1500ms;
  RunningServer running(timings, withPageHandler());
  auto port = running.waitListening();
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  auto opened = Clock::now();
  // Requests a third of the deadline apart, each after the last answer, until the connection has
  // been in use for longer than the deadline.
  std::string reply;
  char buf[4096];
  int answered = 0;
  while (Clock::now() - opened < timings.authTimeout + 1s) {
    asio::write(s, asio::buffer(std::string("GET /page HTTP/1.1\r\nHost: x\r\n\r\n")));
    boost::system::error_code ec;
    while (reply.find("page\n") == std::string::npos && !ec) {
      auto n = s.read_some(asio::buffer(buf), ec);
      reply.append(buf, n);
    }
    ASSERT_FALSE(ec)
        << "cut after " << answered << " answers, "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count()
        << " ms after it opened";
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    reply.clear();
    ++answered;
    std::this_thread::sleep_for(timings.authTimeout / 3);
  }
  // Idle after its last answer, the connection ends with that request's deadline.
  auto last = Clock::now();
  boost::system::error_code ec;
  s.read_some(asio::buffer(buf), ec);
  EXPECT_TRUE(ec);
  EXPECT_LT(Clock::now() - last, timings.authTimeout + 1s);
}

}  // namespace
}  // namespace vorlane::test
