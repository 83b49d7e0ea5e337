// The connection lifecycle against a real server and a real WebSocket client on loopback.

#include "server/agent_server.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <variant>

#include "server_fixture.hpp"
#include "vorlane/binary_frame.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = Received::Kind;

ServerMessage statusOf(bool keepAwake, bool ax, bool sr) {
  return server::Status{keepAwake, ax, sr};
}

long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class AgentServerTest : public ::testing::Test {
 protected:
  void SetUp() override { port = running.waitListening(); }

  // A client that authenticated and read "auth_ok" and "status".
  std::unique_ptr<WsTestClient> authenticated(const std::string& name) {
    auto c = std::make_unique<WsTestClient>(port);
    c->sendAuth(running.token(), name);
    auto ok = c->nextMessage();
    EXPECT_TRUE(ok && std::holds_alternative<server::AuthOK>(ok->value));
    auto status = c->nextMessage();
    EXPECT_TRUE(status && std::holds_alternative<server::Status>(status->value));
    return c;
  }

  RunningServer running;
  std::uint16_t port = 0;
};

TEST_F(AgentServerTest, SilentClientTimesOutAndIsClosed) {
  auto start = Clock::now();
  WsTestClient c(port);
  // Nothing arrives before the client's first message...
  EXPECT_EQ(c.next(400ms).kind, Kind::timedOut);
  // ...until the timeout says so, and closes.
  EXPECT_EQ(c.nextMessage(2s), authFailed("Timed out"));
  EXPECT_GE(millisSince(start), 550);
  EXPECT_TRUE(c.waitClosed());
}

TEST_F(AgentServerTest, RightTokenGetsAuthOkThenStatusAndNamesTheClient) {
  running.delegate->setFlags(true, false, true);
  running.server->syncFromState();
  WsTestClient c(port);
  c.sendAuth(running.token(), "Alice's phone");
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_EQ(c.nextMessage(), statusOf(true, false, true));
  ASSERT_TRUE(running.delegate->waitForClientCount(1));
  EXPECT_EQ(running.delegate->clients().back(), "Alice's phone");
  // Authenticated connections outlive the timeout.
  EXPECT_EQ(c.next(900ms).kind, Kind::timedOut);
  c.send(client::Ping{});
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::Pong{}));
}

TEST(AgentServerNames, EmptyNamesFallBack) {
  struct Case {
    std::string computerName, clientName, wantHost, wantClient;
  } cases[] = {
      {"Test Box", "", "Test Box", "phone"},
      {"", "Bob", "Mac", "Bob"},
  };
  for (const auto& tc : cases) {
    RunningServer running(fastTimings(), plainFeatures(tc.computerName));
    WsTestClient c(running.waitListening());
    c.sendAuth(running.token(), tc.clientName);
    EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{tc.wantHost, "1"}));
    ASSERT_TRUE(running.delegate->waitForClientCount(1));
    EXPECT_EQ(running.delegate->clients().back(), tc.wantClient);
  }
}

TEST(AgentServerRefusal, EveryWrongFirstMessageIsRefusedAndClosedAfterTheDelay) {
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* what;
    std::string serverToken;
    ClientMessage message;
  } cases[] = {
      {"last character differs", token, client::Auth{"0123456789abcdeg", "x"}},
      {"prefix", token, client::Auth{"0123456789abcde", "x"}},
      {"longer", token, client::Auth{token + "0", "x"}},
      {"empty", token, client::Auth{"", "x"}},
      {"empty against empty", "", client::Auth{"", "x"}},
      {"ping before auth", token, client::Ping{}},
      {"pty_open before auth", token, client::PtyOpen{80, 24}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    RunningServer running(fastTimings(), plainFeatures(), tc.serverToken);
    WsTestClient c(running.waitListening());
    auto start = Clock::now();
    c.send(tc.message);
    EXPECT_EQ(c.nextMessage(), authFailed("Wrong token"));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_GE(millisSince(start), 250);
    EXPECT_TRUE(running.delegate->clients().empty());
  }
}

TEST(AgentServerRefusal, FailuresAreLoggedByAddressNeverWithTheToken) {
  std::mutex mutex;
  std::vector<std::string> lines;
  auto features = plainFeatures();
  features.log = [&](std::string_view line) {
    std::lock_guard guard(mutex);
    lines.emplace_back(line);
  };
  RunningServer running(fastTimings(), features);
  auto port = running.waitListening();
  for (int i = 0; i < 3; ++i) {
    WsTestClient c(port);
    c.sendAuth("guessed-token-" + std::to_string(i));
    EXPECT_EQ(c.nextMessage(), authFailed("Wrong token"));
    c.sendAuth("guessed-token-again");
    EXPECT_EQ(c.nextMessage(), authFailed("Wrong token"));
  }
  std::lock_guard guard(mutex);
  // The rest are counted for the line a minute later.
  EXPECT_EQ(lines, std::vector<std::string>{"Vorlane: failed authentication from 127.0.0.1"});
}

TEST_F(AgentServerTest, RightTokenWithinTheSecondAuthenticatesButIsStillClosed) {
  WsTestClient c(port);
  c.sendAuth("wrong");
  c.sendAuth(running.token(), "Late");
  EXPECT_EQ(c.nextMessage(), authFailed("Wrong token"));
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_EQ(c.nextMessage(), statusOf(false, false, false));
  EXPECT_TRUE(c.waitClosed());
  ASSERT_TRUE(running.delegate->waitForClientCount(2));
  EXPECT_EQ(running.delegate->clients(),
            (std::vector<std::optional<std::string>>{"Late", std::nullopt}));
}

TEST_F(AgentServerTest, SecondClientDisplacesTheFirst) {
  auto first = authenticated("First");
  auto second = std::make_unique<WsTestClient>(port);
  second->sendAuth(running.token(), "Second");
  EXPECT_EQ(first->nextMessage(), errorMessage("Another device connected"));
  EXPECT_TRUE(first->waitClosed());
  EXPECT_EQ(second->nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_EQ(second->nextMessage(), statusOf(false, false, false));
  ASSERT_TRUE(running.delegate->waitForClientCount(3));
  EXPECT_EQ(running.delegate->clients(),
            (std::vector<std::optional<std::string>>{"First", std::nullopt, "Second"}));
  second->send(client::Ping{});
  EXPECT_EQ(second->nextMessage(), ServerMessage(server::Pong{}));
}

TEST_F(AgentServerTest, DisconnectAllClosesEveryoneSilentlyAndTakesTheNewToken) {
  auto active = authenticated("Active");
  WsTestClient pendingA(port), pendingB(port);
  std::this_thread::sleep_for(50ms);  // both accepted
  const std::string oldToken = running.token();
  running.delegate->setToken("a-brand-new-token");
  running.server->disconnectAll();
  for (auto* c : {active.get(), &pendingA, &pendingB}) {
    auto r = c->next(2s);
    EXPECT_EQ(r.kind, Kind::closed) << "got " << r.data;
  }
  ASSERT_TRUE(running.delegate->waitForClientCount(2));
  EXPECT_EQ(running.delegate->clients().back(), std::nullopt);

  WsTestClient stale(port);
  stale.sendAuth(oldToken);
  EXPECT_EQ(stale.nextMessage(), authFailed("Wrong token"));
  WsTestClient fresh(port);
  fresh.sendAuth("a-brand-new-token");
  EXPECT_EQ(fresh.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST_F(AgentServerTest, PendingBinaryIsIgnored) {
  WsTestClient c(port);
  c.sendBinary(BinaryFrame::encode(Channel::ptyInput, asBytes("ls\n")));
  c.sendBinary(ByteView{});
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST_F(AgentServerTest, BadMessagesAreAnsweredInEveryStateAndChangeNothing) {
  WsTestClient c(port);
  c.sendText("this is not json");
  auto bad = c.nextMessage();
  ASSERT_TRUE(bad && std::holds_alternative<server::Error>(bad->value));
  EXPECT_TRUE(std::get<server::Error>(bad->value).message.starts_with("Bad message: "));
  c.sendText(R"({"type":"teleport"})");
  EXPECT_EQ(c.nextMessage(), errorMessage("Bad message: unknownType(\"teleport\")"));
  c.sendAuth(running.token());
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_EQ(c.nextMessage(), statusOf(false, false, false));
  c.sendText(R"({"type":"auth"})");
  EXPECT_EQ(c.nextMessage(), errorMessage("Bad message: missingField(\"token\")"));
  c.send(client::Ping{});
  EXPECT_EQ(c.nextMessage(), ServerMessage(server::Pong{}));
}

TEST_F(AgentServerTest, MessagesOverSixteenMebibytesCloseTheConnection) {
  auto c = authenticated("Big");
  Bytes limit(16 * 1024 * 1024, 0);  // an ignored binary message exactly at the limit
  limit[0] = static_cast<std::uint8_t>(Channel::screenFrame);
  c->sendBinary(limit);
  c->send(client::Ping{});
  EXPECT_EQ(c->nextMessage(5s), ServerMessage(server::Pong{}));
  limit.push_back(0);
  c->sendBinary(limit);
  EXPECT_TRUE(c->waitClosed(5s));
  ASSERT_TRUE(running.delegate->waitForClientCount(2));
  EXPECT_EQ(running.delegate->clients().back(), std::nullopt);
}

TEST_F(AgentServerTest, PeerCloseForgetsTheActiveClient) {
  {
    auto c = authenticated("Leaving");
    c->stream().close(boost::beast::websocket::close_code::normal);
  }
  ASSERT_TRUE(running.delegate->waitForClientCount(2));
  EXPECT_EQ(running.delegate->clients().back(), std::nullopt);
  auto next = authenticated("Next");
  next->send(client::Ping{});
  EXPECT_EQ(next->nextMessage(), ServerMessage(server::Pong{}));
}

TEST_F(AgentServerTest, BroadcastStatusReachesOnlyTheActiveClient) {
  auto active = authenticated("Active");
  WsTestClient pending(port);
  running.delegate->setFlags(true, true, false);
  running.server->broadcastStatus();
  EXPECT_EQ(active->nextMessage(), statusOf(true, true, false));
  EXPECT_EQ(pending.next(300ms).kind, Kind::timedOut);
}

TEST(AgentServerRealTimings, FiveSecondTimeoutAndOneSecondRefusalClose) {
  RunningServer running(ServerTimings{});
  auto port = running.waitListening();
  auto start = Clock::now();
  WsTestClient silent(port);
  WsTestClient refused(port);
  refused.sendAuth("wrong");
  refused.sendAuth(running.token());
  EXPECT_EQ(refused.nextMessage(), authFailed("Wrong token"));
  EXPECT_EQ(refused.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_EQ(refused.nextMessage(), statusOf(false, false, false));
  EXPECT_EQ(refused.next(800ms).kind, Kind::timedOut);  // still open well inside the second
  EXPECT_TRUE(refused.waitClosed(2s));
  auto refusedClosedAt = millisSince(start);
  EXPECT_GE(refusedClosedAt, 950);

  EXPECT_EQ(silent.nextMessage(6s), authFailed("Timed out"));
  EXPECT_GE(millisSince(start), 4950);
  EXPECT_TRUE(silent.waitClosed());
}

TEST(AgentServerTerminal, OutputGoesToTheActiveClientAndWaitsInTheBufferOtherwise) {
  RunningServer running(fastTimings(), plainFeatures("Test Box", realShell()));
  auto port = running.waitListening();
  auto readUntil = [](WsTestClient& c, const std::string& needle, Clock::duration within) {
    std::string seen;
    auto deadline = Clock::now() + within;
    while (Clock::now() < deadline && seen.find(needle) == std::string::npos) {
      auto r = c.next(200ms);
      if (r.kind == Kind::binary && !r.data.empty() &&
          r.data[0] == static_cast<char>(Channel::ptyOutput))
        seen += r.data.substr(1);
      if (r.kind == Kind::closed || r.kind == Kind::failed) break;
    }
    return seen.find(needle) != std::string::npos;
  };
  auto auth = [&](WsTestClient& c) {
    c.sendAuth(running.token());
    c.nextMessage();
    c.nextMessage();
  };
  {
    WsTestClient first(port);
    auth(first);
    first.send(client::PtyOpen{80, 24});
    first.sendBinary(BinaryFrame::encode(Channel::ptyInput, asBytes("echo one-$((40+2))\n")));
    EXPECT_TRUE(readUntil(first, "one-42", 5s));
    // Output made while nobody is attached is kept for the next attach.
    first.sendBinary(
        BinaryFrame::encode(Channel::ptyInput, asBytes("sleep 0.5; echo two-$((50+5))\n")));
  }
  ASSERT_TRUE(running.delegate->waitForClientCount(2));
  std::this_thread::sleep_for(1200ms);
  WsTestClient second(port);
  auth(second);
  second.send(client::PtyOpen{80, 24});
  EXPECT_TRUE(readUntil(second, "two-55", 5s));
  second.send(client::PtyClose{});
  auto exited = [&] {
    for (int i = 0; i < 50; ++i) {
      auto m = second.nextMessage(200ms);
      if (m && std::holds_alternative<server::PtyExited>(m->value)) return true;
    }
    return false;
  };
  EXPECT_TRUE(exited());
}

}  // namespace
}  // namespace vorlane::test
