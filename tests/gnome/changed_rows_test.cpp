#include "platform/linux/gnome/changed_rows.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vorlane::platform {
namespace {

// A frame of 40 rows, 8 pixels wide, with a stride wider than its rows as PipeWire may give.
struct Frame {
  static constexpr std::int64_t kWidth = 8, kHeight = 40, kStride = kWidth * 4 + 12;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kStride * kHeight, 0x20);
  std::uint8_t* pixel(std::int64_t x, std::int64_t y) { return bytes.data() + y * kStride + x * 4; }
};

std::optional<std::vector<RowSpan>> feed(ChangedRows& rows, const Frame& frame) {
  return rows.update(frame.bytes.data(), Frame::kStride, Frame::kWidth, Frame::kHeight);
}

TEST(ChangedRows, TheFirstFrameAndANewSizeAreWhole) {
  ChangedRows rows;
  Frame frame;
  EXPECT_FALSE(feed(rows, frame));
  EXPECT_EQ(feed(rows, frame), std::vector<RowSpan>{});
  std::vector<std::uint8_t> smaller(8 * 4 * 10, 0x20);
  EXPECT_FALSE(rows.update(smaller.data(), 8 * 4, 8, 10));
}

TEST(ChangedRows, ChangesAreFoundByBandsOfSixteenRows) {
  struct Case {
    std::vector<std::pair<std::int64_t, std::int64_t>> touched;  // (x, y) pixels changed
    std::vector<RowSpan> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{0, 0}}, {{0, 16}}},
      {{{7, 15}}, {{0, 16}}},                    // the band's last pixel
      {{{3, 16}}, {{16, 32}}},                   // the next band's first row
      {{{0, 39}}, {{32, 40}}},                   // the short band at the bottom
      {{{1, 2}, {1, 20}}, {{0, 32}}},            // neighbouring bands merge
      {{{1, 2}, {1, 35}}, {{0, 16}, {32, 40}}},  // bands apart stay apart
  };
  for (const Case& c : cases) {
    ChangedRows rows;
    Frame frame;
    feed(rows, frame);
    for (auto [x, y] : c.touched) frame.pixel(x, y)[1] ^= 0xff;
    // The bytes past a row's end are no part of the picture.
    frame.bytes[Frame::kWidth * 4 + 3] ^= 0xff;
    EXPECT_EQ(feed(rows, frame), c.expected) << c.touched.size() << " pixels changed";
  }
}

TEST(ChangedRows, TheKeptFrameIsTheNewestOneAndTheNextComparisonUsesIt) {
  ChangedRows rows;
  Frame frame;
  feed(rows, frame);
  frame.pixel(5, 30)[2] = 0x99;
  EXPECT_EQ(feed(rows, frame), (std::vector<RowSpan>{{16, 32}}));
  FrameImage kept = rows.frame();
  EXPECT_EQ(kept.stride, Frame::kWidth * 4);
  EXPECT_EQ(kept.pixels[30 * kept.stride + 5 * 4 + 2], 0x99);
  // The same frame again changes nothing.
  EXPECT_EQ(feed(rows, frame), std::vector<RowSpan>{});
  // Back to the old pixel is a change again.
  frame.pixel(5, 30)[2] = 0x20;
  EXPECT_EQ(feed(rows, frame), (std::vector<RowSpan>{{16, 32}}));
}

}  // namespace
}  // namespace vorlane::platform
