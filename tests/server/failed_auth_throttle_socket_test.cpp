// The failed-token throttle on a real server: real sockets from two loopback addresses.

#include <gtest/gtest.h>

#include "server_fixture.hpp"
#include "vorlane/protocol_constants.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

using Clock = std::chrono::steady_clock;

ServerTimings throttleTimings() {
  ServerTimings t;
  t.authTimeout = 20s;  // far above the holds below, so that no attempt times out instead
  t.wrongTokenClose = 20s;
  t.failedAuthHold = 2s;
  return t;
}

const ServerMessage wrongToken = server::AuthFailed{std::string(protocol::texts::wrongToken)};

TEST(FailedAuthThrottleSocket, GuessingAddressWaitsAndAnotherDoesNot) {
  RunningServer running(throttleTimings());
  const auto port = running.waitListening();
  const auto hold = throttleTimings().failedAuthHold;

  WsTestClient guesser(port, "127.0.0.1");
  for (int i = 0; i < 10; ++i) guesser.sendAuth("wrong-guess-" + std::to_string(i));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(guesser.nextMessage(), wrongToken) << "attempt " << i;

  // The eleventh is held; meanwhile a phone on another address is answered at once.
  WsTestClient nextGuess(port, "127.0.0.1");
  WsTestClient other(port, "127.0.0.1", "/", 0, "127.0.0.2");
  const auto sent = Clock::now();
  nextGuess.sendAuth("wrong-guess-10");
  other.sendAuth("wrong-guess-from-elsewhere");
  EXPECT_EQ(other.nextMessage(), wrongToken);
  EXPECT_LT(Clock::now() - sent, hold) << "another address was held";
  EXPECT_EQ(nextGuess.nextMessage(hold + 5s), wrongToken);
  EXPECT_GE(Clock::now() - sent, hold);

  // Even the right token from the guessing address waits its turn: the verdict is held.
  WsTestClient phone(port, "127.0.0.1");
  const auto asked = Clock::now();
  phone.sendAuth(running.token());
  auto answer = phone.nextMessage(hold + 5s);
  ASSERT_TRUE(answer && std::holds_alternative<server::AuthOK>(answer->value));
  EXPECT_GE(Clock::now() - asked, hold);
}

}  // namespace
}  // namespace vorlane::test
