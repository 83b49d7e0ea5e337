// Failed authentications reach the log at most once an interval per address, with a count.

#include "server/failed_auth_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::test {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

TEST(FailedAuthLog, FirstAtOnceThenOneCountedLineAnInterval) {
  boost::asio::io_context io;
  std::vector<std::string> lines;
  FailedAuthLog log(
      io, [&](std::string_view line) { lines.emplace_back(line); }, 200ms);
  const auto a = make_address("192.0.2.1"), b = make_address("2001:db8::7");

  for (int i = 0; i < 1000; ++i) log.failed(a);
  log.failed(b);
  EXPECT_EQ(lines, (std::vector<std::string>{"Vorlane: failed authentication from 192.0.2.1",
                                             "Vorlane: failed authentication from 2001:db8::7"}));
  auto runUntilLines = [&](std::size_t n) {
    for (int i = 0; i < 100 && lines.size() < n; ++i) io.run_one_for(2s);
  };
  runUntilLines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Vorlane: 999 more failed authentications from 192.0.2.1 in the last minute");

  // Still going: counted again.
  log.failed(a);
  runUntilLines(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Vorlane: 1 more failed authentications from 192.0.2.1 in the last minute");
  // A quiet interval forgets the address (the log's timer then has nothing left to do), and the
  // next failure is news again.
  io.run_for(5s);
  EXPECT_EQ(lines.size(), 4u);
  log.failed(a);
  EXPECT_EQ(lines.back(), "Vorlane: failed authentication from 192.0.2.1");
}

TEST(FailedAuthLog, ManyAddressesShareOneLine) {
  boost::asio::io_context io;
  std::size_t count = 0;
  std::string last;
  FailedAuthLog log(
      io,
      [&](std::string_view line) {
        ++count;
        last = line;
      },
      1h);
  for (std::uint32_t i = 0; i < FailedAuthLog::maxPeers + 50; ++i)
    log.failed(boost::asio::ip::address_v4(0x0a000000 + i));
  EXPECT_EQ(count, FailedAuthLog::maxPeers + 1);
  EXPECT_EQ(last, "Vorlane: failed authentication from other addresses");
}

}  // namespace
}  // namespace vorlane::test
