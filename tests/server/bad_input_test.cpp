// Peers that misbehave below the protocol disturb neither other connections nor the queue.

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include <poll.h>

#include "server/websocket_transport.hpp"
#include "server_fixture.hpp"
#include "vorlane/binary_frame.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Reads whatever the server says until it closes the socket; false if it is still open after
// `timeout`.
bool serverCloses(asio::ip::tcp::socket& s, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (Clock::now() < deadline) {
    boost::system::error_code ec;
    if (s.available(ec) == 0 && !ec) {
      pollfd p{s.native_handle(), POLLIN, 0};
      if (poll(&p, 1, 50) == 0) continue;
    }
    s.read_some(asio::buffer(buf), ec);
    if (ec) return true;
  }
  return false;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override { port = running.waitListening(); }

  asio::ip::tcp::socket rawSocket() {
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    return s;
  }
  // A well-behaved client that authenticates and gets its pong promptly.
  void wellBehavedClientWorks() {
    WsTestClient c(port);
    c.sendAuth(running.token());
    EXPECT_EQ(c.nextMessage(1s), ServerMessage(server::AuthOK{"Test Box", "1"}));
    EXPECT_TRUE(c.nextMessage(1s));
    c.send(client::Ping{});
    EXPECT_EQ(c.nextMessage(1s), ServerMessage(server::Pong{}));
  }

  RunningServer running;
  std::uint16_t port = 0;
  asio::io_context io;
};

TEST_F(BadInputTest, BrokenOpeningsAreDroppedWhileOthersConnect) {
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    bool halfClose;
  } cases[] = {
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\xff garbage\r\n\r\n", 20), false},
      {"not an upgrade", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"version 8", upgrade + "Sec-WebSocket-Version: 8\r\n\r\n", false},
      {"headers cut off, then half-closed", upgrade, true},
      {"silent, half-closed", "", true},
  };
  std::vector<asio::ip::tcp::socket> sockets;
  for (const auto& tc : cases) {
    auto s = rawSocket();
    asio::write(s, asio::buffer(tc.bytes));
    if (tc.halfClose) s.shutdown(asio::ip::tcp::socket::shutdown_send);
    sockets.push_back(std::move(s));
  }
  wellBehavedClientWorks();
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(serverCloses(sockets[i], 2s));
  }
}

TEST_F(BadInputTest, HalfClosedAfterTheHandshakeIsClosed) {
  WsTestClient c(port);
  c.stream().next_layer().shutdown(asio::ip::tcp::socket::shutdown_send);
  EXPECT_TRUE(c.waitClosed(2s));
  wellBehavedClientWorks();
}

// A server with a real shell, whose active client has the shell pour out `bytes` and never
// reads any of it.
class BadInputNeverReads : public ::testing::Test {
 protected:
  static ServerFeatures withStallingShell() {
    TerminalService::Options options;
    options.stalledOutputTimeout = 1s;
    return plainFeatures("Test Box", realShell(options));
  }

  void startGreedy(std::size_t bytes) {
    greedy.emplace(port);
    greedy->sendAuth(running.token(), "Greedy");
    greedy->send(client::PtyOpen{80, 24});
    greedy->sendBinary(BinaryFrame::encode(
        Channel::ptyInput,
        asBytes("head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' x; echo\n")));
  }

  RunningServer running{fastTimings(), withStallingShell()};
  std::uint16_t port = running.waitListening();
  std::optional<WsTestClient> greedy;
};

TEST_F(BadInputNeverReads, ClientThatNeverReadsHoldsUpNobody) {
  // Far more than its socket buffers hold.
  startGreedy(30'000'000);
  std::this_thread::sleep_for(1s);

  // The queue still answers others at once: a pending client's bad message, then its auth,
  // which displaces the greedy one even though its close cannot flush.
  WsTestClient other(port);
  other.sendText("{");
  auto bad = other.nextMessage(1s);
  ASSERT_TRUE(bad && std::holds_alternative<server::Error>(bad->value));
  other.sendAuth(running.token(), "Other");
  EXPECT_EQ(other.nextMessage(1s), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_TRUE(other.nextMessage(1s));
  for (int i = 0; i < 3; ++i) {
    other.send(client::Ping{});
    EXPECT_EQ(other.nextMessage(1s), ServerMessage(server::Pong{}));
  }
  ASSERT_TRUE(running.delegate->waitForClientCount(3));
  EXPECT_EQ(running.delegate->clients(),
            (std::vector<std::optional<std::string>>{"Greedy", std::nullopt, "Other"}));

  // Its close could not flush, so once the grace has passed the socket is simply shut: what
  // is left to read is what the kernels had buffered, not the megabytes the server held.
  std::this_thread::sleep_for(WebSocketTransport::closeGrace + 500ms);
  auto& socket = greedy->stream().next_layer();
  std::size_t drained = 0;
  char buf[65536];
  boost::system::error_code ec;
  auto deadline = Clock::now() + 5s;
  while (!ec && Clock::now() < deadline) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (poll(&p, 1, 100) == 1) drained += socket.read_some(asio::buffer(buf), ec);
  }
  EXPECT_TRUE(ec) << "still open after " << drained;
  EXPECT_LT(drained, 20'000'000u);
}

TEST_F(BadInputNeverReads, AClientThatNeverReadsTheShellsOutputIsGivenUp) {
  // Far more than the queue may hold for one peer: the shell waits for the client, until it
  // has taken nothing for so long that it counts as gone.
  startGreedy(48'000'000);
  ASSERT_TRUE(running.delegate->waitForClientCount(2, 30s));
  EXPECT_EQ(running.delegate->clients(),
            (std::vector<std::optional<std::string>>{"Greedy", std::nullopt}));

  // The shell lives on: the next phone attaches to it.
  WsTestClient next(port);
  next.sendAuth(running.token(), "Next");
  EXPECT_EQ(next.nextMessage(2s), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST_F(BadInputTest, AnswersPilingUpForAPeerThatNeverReadsDropIt) {
  // Every ping is answered, and a peer that reads none of the answers must not grow the
  // queue past its bound.
  WsTestClient greedy(port, "127.0.0.1", "/", 4096);
  greedy.sendAuth(running.token(), "Greedy");
  ASSERT_TRUE(running.delegate->waitForClientCount(1));
  // Masked text frames with a zero key, so the payload stands as it is.
  const std::string ping = R"({"type":"ping"})";
  std::string frame =
      std::string("\x81") + static_cast<char>(0x80 | ping.size()) + std::string(4, '\0') + ping;
  std::string batch;
  for (int i = 0; i < 10000; ++i) batch += frame;
  auto& socket = greedy.stream().next_layer();
  boost::system::error_code ec;
  auto deadline = Clock::now() + 60s;
  for (int i = 0; i < 400 && !ec && Clock::now() < deadline; ++i) {
    asio::write(socket, asio::buffer(batch), ec);
  }
  ASSERT_TRUE(running.delegate->waitForClientCount(2, 30s)) << "still served after pings";
  EXPECT_EQ(running.delegate->clients(),
            (std::vector<std::optional<std::string>>{"Greedy", std::nullopt}));
  wellBehavedClientWorks();
}

}  // namespace
}  // namespace vorlane::test
