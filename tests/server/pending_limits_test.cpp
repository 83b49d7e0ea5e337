// What a peer that has not authenticated can cost: a small message limit, buffers that grow
// with the bytes that arrive, and a cap on pending connections.

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>

#include <boost/asio/write.hpp>
#include <thread>

#include "server/message_transport.hpp"
#include "server_fixture.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

namespace asio = boost::asio;

// An auth message of exactly `size` bytes, padded in the client name.
std::string authOfSize(const std::string& token, std::size_t size) {
  std::string head = R"({"client_name":")", tail = R"(","token":")" + token + R"(","type":"auth"})";
  return head + std::string(size - head.size() - tail.size(), 'n') + tail;
}

TEST(PendingLimits, MessagesBeforeAuthenticationAreSmall) {
  RunningServer running;
  auto port = running.waitListening();
  {
    WsTestClient c(port);
    c.sendText(authOfSize(running.token(), MessageTransport::maxMessageSizeBeforeAuth));
    auto ok = c.nextMessage();
    EXPECT_TRUE(ok && std::holds_alternative<server::AuthOK>(ok->value));
    // Authenticated, the full limit holds again.
    c.sendText(std::string(64 * 1024, ' ') + R"({"type":"ping"})");
    c.nextMessage();  // status
    EXPECT_EQ(c.nextMessage(), ServerMessage(server::Pong{}));
  }
  WsTestClient c(port);
  c.sendText(authOfSize(running.token(), MessageTransport::maxMessageSizeBeforeAuth + 1));
  EXPECT_EQ(c.next().kind, Received::Kind::closed);
  EXPECT_EQ(c.stream().reason().code, boost::beast::websocket::close_code::too_big);
}

// Bytes the allocator has handed out, mmapped blocks included.
std::size_t heapInUse() {
  auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(PendingLimits, AnnouncedSizeIsNotAllocatedBeforeItArrives) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators do not report through mallinfo2";
#endif
  RunningServer running;
  auto port = running.waitListening();
  WsTestClient c(port);
  c.sendAuth(running.token());
  ASSERT_TRUE(c.nextMessage());
  ASSERT_TRUE(c.nextMessage());
  auto before = heapInUse();
  // A masked binary frame header announcing 16 MiB, and one byte of it.
  const unsigned char header[] = {0x82, 0x80 | 127, 0, 0, 0, 0, 0x01, 0, 0, 0, 1, 2, 3, 4, 9};
  asio::write(c.stream().next_layer(), asio::buffer(header));
  // Still open and waiting for the rest...
  EXPECT_EQ(c.next(300ms).kind, Received::Kind::timedOut);
  // ...with what arrived, not what was announced.
  EXPECT_LT(heapInUse(), before + 2 * 1024 * 1024);
}

// A raw connection from `source` that sends nothing.
asio::ip::tcp::socket silentFrom(asio::io_context& io, const char* source, std::uint16_t port) {
  asio::ip::tcp::socket s(io);
  s.open(asio::ip::tcp::v4());
  s.bind({asio::ip::make_address(source), 0});
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  return s;
}

// True when the server closed `s` within `within` without sending anything.
bool closedSilently(asio::ip::tcp::socket& s, std::chrono::milliseconds within) {
  pollfd p{s.native_handle(), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
  char c;
  boost::system::error_code ec;
  return s.read_some(asio::buffer(&c, 1), ec) == 0 && ec;
}

TEST(PendingLimits, PendingPlacesAreCappedPerPeerAndShared) {
  ServerLimits limits;
  limits.maxPending = 5;
  limits.maxPendingPerPeer = 3;
  auto timings = fastTimings();
  timings.authTimeout = 1500ms;  // nothing times out before the places are checked
  RunningServer running(timings, plainFeatures(), "correct-horse-battery", 0, limits);
  auto port = running.waitListening();
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> a, b, c;
  for (int i = 0; i < 3; ++i) a.push_back(silentFrom(io, "127.0.0.1", port));
  auto overPeer = silentFrom(io, "127.0.0.1", port);
  for (int i = 0; i < 2; ++i) b.push_back(silentFrom(io, "127.0.0.2", port));
  // All five places are taken: a newcomer from an address with none takes the oldest place
  // of the address that holds the most...
  c.push_back(silentFrom(io, "127.0.0.3", port));
  // ...but not where that would leave its own address holding as many.
  auto overAllB = silentFrom(io, "127.0.0.2", port);
  auto overAllC = silentFrom(io, "127.0.0.3", port);

  for (auto* refused : {&overPeer, &a[0], &overAllB, &overAllC})
    EXPECT_TRUE(closedSilently(*refused, 500ms));
  for (auto* held : {&a[1], &a[2], &b[0], &b[1], &c[0]}) EXPECT_FALSE(closedSilently(*held, 0ms));

  // Once the pending ones have timed out, there is room again.
  for (auto* held : {&a[1], &a[2], &b[0], &b[1], &c[0]}) {
    pollfd p{held->native_handle(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 3000), 1);
  }
  a.clear();
  b.clear();
  c.clear();
  std::this_thread::sleep_for(100ms);
  WsTestClient phone(port);
  phone.sendAuth(running.token());
  EXPECT_EQ(phone.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

}  // namespace
}  // namespace vorlane::test
