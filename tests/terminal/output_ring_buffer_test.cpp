#include "terminal/output_ring_buffer.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace vorlane {
namespace {

// Bytes numbered from `first`, so any cut shows where it fell.
Bytes numbered(std::size_t count, std::size_t first = 0) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((first + i) * 7);
  return bytes;
}

TEST(OutputRingBuffer, KeepsTheLastCapacityBytesOfAnOversizedRun) {
  OutputRingBuffer buffer(262144);
  Bytes run = numbered(400000);
  buffer.append(run);
  ASSERT_EQ(buffer.storage.size(), 262144u);
  EXPECT_TRUE(std::equal(buffer.storage.begin(), buffer.storage.end(), run.end() - 262144));

  Bytes more = numbered(100000, 400000);
  buffer.append(more);
  ASSERT_EQ(buffer.storage.size(), 362144u);
  EXPECT_TRUE(std::equal(more.begin(), more.end(), buffer.storage.end() - 100000));
  EXPECT_TRUE(
      std::equal(buffer.storage.begin(), buffer.storage.begin() + 262144, run.end() - 262144));
}

TEST(OutputRingBuffer, TrimsOnlyPastOneAndAHalfCapacity) {
  struct Case {
    std::size_t total;
    std::size_t kept;
  };
  for (Case c :
       {Case{0, 0}, Case{1, 1}, Case{262144, 262144}, Case{393216, 393216}, Case{393217, 262144}}) {
    OutputRingBuffer buffer(262144);
    Bytes run = numbered(c.total);
    buffer.append(run);
    ASSERT_EQ(buffer.storage.size(), c.kept) << c.total;
    EXPECT_TRUE(std::equal(buffer.storage.begin(), buffer.storage.end(),
                           run.end() - static_cast<std::ptrdiff_t>(c.kept)))
        << c.total;
  }
}

TEST(OutputRingBuffer, SmallRunsStayWithinTheLimitAndKeepTheNewestBytes) {
  OutputRingBuffer buffer(262144);
  Bytes all = numbered(1000000);
  for (std::size_t at = 0; at < all.size(); at += 4095) {
    std::size_t n = std::min<std::size_t>(4095, all.size() - at);
    buffer.append(ByteView(all.data() + at, n));
    ASSERT_LE(buffer.storage.size(), 393216u);
    ASSERT_TRUE(
        std::equal(buffer.storage.begin(), buffer.storage.end(),
                   all.begin() + static_cast<std::ptrdiff_t>(at + n - buffer.storage.size())));
  }
  EXPECT_GE(buffer.storage.size(), 262144u);
}

TEST(OutputRingBuffer, TrimsToExactlyCapacityWhenOneAppendPassesTheLimit) {
  OutputRingBuffer buffer(1000);
  buffer.append(numbered(1500));
  EXPECT_EQ(buffer.storage.size(), 1500u);
  buffer.append(numbered(1, 1500));
  ASSERT_EQ(buffer.storage.size(), 1000u);
  EXPECT_EQ(buffer.storage.front(), numbered(1, 501)[0]);
  EXPECT_EQ(buffer.storage.back(), numbered(1, 1500)[0]);
}

}  // namespace
}  // namespace vorlane
