// The listener's life: both address families, failures and rebuilds, creation failure, and the
// server's own end.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fd_limit.hpp"
#include "server/agent_server.hpp"
#include "server_fixture.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

using Kind = ServerStatus::Kind;
namespace asio = boost::asio;

std::size_t countKind(const std::vector<ServerStatus>& statuses, Kind kind) {
  std::size_t n = 0;
  for (const auto& s : statuses) n += s.kind == kind;
  return n;
}

// The sanitizers' runtimes open and close descriptors of their own at any moment, so running a
// process out of them cannot be done reliably there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() \
  GTEST_SKIP() << "descriptor exhaustion is unreliable under sanitizers"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

bool ipv6LoopbackWorks() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io);
  boost::system::error_code ec;
  a.open(asio::ip::tcp::v6(), ec);
  if (!ec) a.bind({asio::ip::make_address("::1"), 0}, ec);
  return !ec;
}

TEST(Listener, AcceptsIpv4AndIpv6) {
  RunningServer running;
  auto port = running.waitListening();
  std::vector<std::string> hosts = {"127.0.0.1"};
  if (ipv6LoopbackWorks()) hosts.push_back("::1");
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    WsTestClient c(port, host, "/any/path?x=1");
    c.sendAuth(running.token());
    EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  }
}

TEST(Listener, BusyPortFailsAndIsRebuiltUntilItIsFree) {
  asio::io_context io;
  asio::ip::tcp::acceptor blocker(io, {asio::ip::tcp::v4(), 0});
  const auto port = blocker.local_endpoint().port();
  RunningServer running(fastTimings(), plainFeatures(), "correct-horse-battery", port);
  // Fails, and fails again at every rebuild while the port stays taken.
  ASSERT_TRUE(running.delegate->waitFor(
      [](const FakeDelegate& d) { return countKind(d.statuses(), Kind::failed) >= 2; }));
  auto statuses = running.delegate->statuses();
  // Every failure says it is being retried, so the agent can tell its user.
  for (const auto& s : statuses)
    EXPECT_EQ(s, ServerStatus::failed("Address already in use", fastTimings().listenerRestart));
  EXPECT_EQ(countKind(statuses, Kind::listening), 0u);
  blocker.close();
  ASSERT_TRUE(running.delegate->waitFor(
      [](const FakeDelegate& d) { return d.statuses().back().kind == Kind::listening; }));
  EXPECT_EQ(running.delegate->statuses().back(), ServerStatus::listening(port));
  WsTestClient c(port);
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST(Listener, FailureWhileRunningIsRebuilt) {
  SKIP_UNDER_SANITIZERS();
  RunningServer running;
  auto port = running.waitListening();
  asio::io_context io;
  asio::ip::tcp::socket probe(io);
  probe.open(asio::ip::tcp::v4());
  {
    // The next accept finds no descriptor left: the listener fails.
    FdExhaustion exhausted;
    probe.connect({asio::ip::make_address("127.0.0.1"), port});
    ASSERT_TRUE(running.delegate->waitFor(
        [](const FakeDelegate& d) { return countKind(d.statuses(), Kind::failed) >= 1; }));
  }
  ASSERT_TRUE(running.delegate->waitFor(
      [](const FakeDelegate& d) { return d.statuses().back().kind == Kind::listening; }));
  auto statuses = running.delegate->statuses();
  EXPECT_EQ(statuses[1],
            ServerStatus::failed("Too many open files", fastTimings().listenerRestart));
  WsTestClient c(running.server->boundPort());
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

// Runs in a fresh process of its own, so that no earlier test's descriptors come and go.
[[noreturn]] void creationFailureInFreshProcess() {
  auto delegate = std::make_shared<FakeDelegate>();
  auto server = AgentServer::create(0, delegate, plainFeatures(), fastTimings());
  {
    FdExhaustion exhausted;
    server->start();
    delegate->waitForStatusCount(1);
    std::this_thread::sleep_for(fastTimings().listenerRestart * 3);
  }
  auto statuses = delegate->statuses();
  bool ok = statuses == std::vector<ServerStatus>{ServerStatus::failed("Too many open files")} &&
            server->boundPort() == 0;
  for (const auto& s : statuses)
    std::fprintf(stderr, "status %d %u %s\n", static_cast<int>(s.kind), s.port, s.message.c_str());
  std::_Exit(ok ? 0 : 1);
}

TEST(Listener, CreationFailureIsReportedOnceAndNotRetried) {
  SKIP_UNDER_SANITIZERS();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(creationFailureInFreshProcess(), ::testing::ExitedWithCode(0), "");
}

// The server queue threads of this process.
int serverThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "vorlane.server";
  }
  return n;
}

// Dropping the last reference ends listener, connections and the queue thread, even while the
// queue is busy with a client; it must also work when it happens inside a handler on the queue
// thread itself.
TEST(ServerLifetime, LastReferenceEndsEverythingOnAnyThread) {
  for (bool onQueue : {false, true}) {
    SCOPED_TRACE(onQueue ? "on the queue thread" : "on the test thread");
    ASSERT_EQ(serverThreads(), 0);
    RunningServer running;
    auto port = running.waitListening();
    WsTestClient active(port);
    active.sendAuth(running.token());
    ASSERT_TRUE(active.nextMessage());
    WsTestClient pending(port);
    for (int i = 0; i < 2000; ++i) active.send(client::Ping{});  // keeps the queue busy
    EXPECT_EQ(serverThreads(), 1);

    auto server = std::move(running.server);
    if (onQueue) {
      auto& queue = server->queue();
      asio::post(queue, [s = std::move(server)]() mutable { s.reset(); });
      for (int i = 0; i < 100 && serverThreads() > 0; ++i) std::this_thread::sleep_for(10ms);
    } else {
      server.reset();
    }
    EXPECT_EQ(serverThreads(), 0);
    EXPECT_TRUE(active.waitClosed(3s));
    EXPECT_TRUE(pending.waitClosed(3s));
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_TRUE(ec) << "still listening";
  }
}

}  // namespace
}  // namespace vorlane::test
