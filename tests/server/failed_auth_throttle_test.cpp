// Wrong tokens from one address slow that address down, one turn at a time, and no other.

#include "server/failed_auth_throttle.hpp"

#include <gtest/gtest.h>

namespace vorlane::test {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using Clock = FailedAuthThrottle::Clock;

TEST(FailedAuthThrottle, TenFailuresInAMinuteHoldThatAddressOnly) {
  FailedAuthThrottle throttle(1s);
  const auto guesser = make_address("192.0.2.1"), other = make_address("2001:db8::7");
  const Clock::time_point t0{};

  for (int i = 0; i < 9; ++i) EXPECT_FALSE(throttle.failed(guesser, t0 + i * 1s));
  EXPECT_EQ(throttle.delay(guesser, t0 + 9s), 0s) << "nine failures are not yet guessing";
  EXPECT_TRUE(throttle.failed(guesser, t0 + 9s)) << "the tenth starts the throttle";
  EXPECT_FALSE(throttle.failed(guesser, t0 + 9s)) << "said once, not at every failure";

  EXPECT_EQ(throttle.delay(guesser, t0 + 10s), 1s);
  // Held attempts take turns: a second one arriving meanwhile waits for the first one's turn.
  EXPECT_EQ(throttle.delay(guesser, t0 + 10s), 2s);
  EXPECT_EQ(throttle.delay(guesser, t0 + 10500ms), 2500ms);
  EXPECT_EQ(throttle.delay(other, t0 + 10s), 0s);
  throttle.failed(other, t0 + 10s);
  EXPECT_EQ(throttle.delay(other, t0 + 10s), 0s);

  // The window slides: once the oldest of the last ten failures is a minute old, the address
  // is free again, and new failures count from there.
  // (The last ten are those at 1 to 9 s and the second one at 9 s.)
  EXPECT_GT(throttle.delay(guesser, t0 + 60s), 0s);
  EXPECT_EQ(throttle.delay(guesser, t0 + 61s), 0s);
  EXPECT_TRUE(throttle.failed(guesser, t0 + 61s)) << "from 2 s on: ten again within a minute";
  EXPECT_GT(throttle.delay(guesser, t0 + 61s), 0s);
}

TEST(FailedAuthThrottle, ManyAddressesStayBoundedAndStillThrottled) {
  FailedAuthThrottle throttle(1s);
  const Clock::time_point t0{};
  const auto address = [](std::uint32_t i) { return boost::asio::ip::address_v4(0x0a000000 + i); };
  const std::uint32_t many = FailedAuthThrottle::maxPeers * 20;
  for (std::uint32_t i = 0; i < many; ++i) throttle.failed(address(i), t0);
  EXPECT_LE(throttle.trackedPeers(), FailedAuthThrottle::maxPeers);
  // The addresses beyond the table are guessing together and are held together; a tracked
  // one that failed only once is not.
  EXPECT_GT(throttle.delay(address(many - 1), t0 + 1s), 0s);
  EXPECT_GT(throttle.delay(make_address("192.0.2.99"), t0 + 1s), 0s);
  EXPECT_EQ(throttle.delay(address(0), t0 + 1s), 0s);

  // A minute later every record is idle: a newcomer gets a record of its own again.
  const auto later = t0 + FailedAuthThrottle::window + 5s;
  throttle.failed(make_address("192.0.2.50"), later);
  EXPECT_EQ(throttle.trackedPeers(), 1u);
  EXPECT_EQ(throttle.delay(make_address("192.0.2.99"), later), 0s);
}

}  // namespace
}  // namespace vorlane::test
