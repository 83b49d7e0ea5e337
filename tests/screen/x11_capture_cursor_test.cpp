#include "platform/linux/x11/x11_capture_cursor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vorlane::platform {
namespace {

// A 4x4 frame of BGRX grey (0x40) and a 2x2 cursor: opaque red, half-transparent white
// (premultiplied 0x80808080), transparent, opaque blue.
struct Frame {
  static constexpr int kSize = 4;
  static constexpr int kStride = kSize * 4 + 8;  // rows padded, as grabs may be
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kStride * kSize, 0x40);
  std::array<std::uint8_t, 3> at(int x, int y) const {
    const std::uint8_t* p = bytes.data() + y * kStride + x * 4;
    return {p[0], p[1], p[2]};
  }
};

const CursorImage kCursor{{0xffff0000, 0x80808080, 0x00000000, 0xff0000ff}, 2, 2, 0, 0};
const std::array<std::uint8_t, 3> kGrey{0x40, 0x40, 0x40};
const std::array<std::uint8_t, 3> kRed{0x00, 0x00, 0xff};
const std::array<std::uint8_t, 3> kBlue{0xff, 0x00, 0x00};
const std::array<std::uint8_t, 3> kHalfWhiteOverGrey{0xa0, 0xa0, 0xa0};  // 0x80 + 0x40/2

TEST(DrawCursor, BlendsPremultipliedPixelsAndClipsAtEveryEdge) {
  struct Case {
    const char* name;
    int left, top;
    std::vector<std::pair<std::pair<int, int>, std::array<std::uint8_t, 3>>> expected;
  };
  const Case cases[] = {
      {"inside",
       1,
       1,
       {{{1, 1}, kRed}, {{2, 1}, kHalfWhiteOverGrey}, {{1, 2}, kGrey}, {{2, 2}, kBlue}}},
      {"off the top left", -1, -1, {{{0, 0}, kBlue}, {{1, 0}, kGrey}, {{0, 1}, kGrey}}},
      {"off the bottom right", 3, 3, {{{3, 3}, kRed}, {{2, 3}, kGrey}, {{3, 2}, kGrey}}},
      {"wholly outside", 10, -10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    drawCursor(frame.bytes.data(), Frame::kSize, Frame::kSize, Frame::kStride, kCursor, c.left,
               c.top);
    int changed = 0;
    for (int y = 0; y < Frame::kSize; ++y) {
      for (int x = 0; x < Frame::kSize; ++x) changed += frame.at(x, y) != kGrey;
    }
    int expectedChanged = 0;
    for (const auto& [point, colour] : c.expected) {
      EXPECT_EQ(frame.at(point.first, point.second), colour) << point.first << "," << point.second;
      expectedChanged += colour != kGrey;
    }
    EXPECT_EQ(changed, expectedChanged);
    // The padding after each row is never written.
    for (int y = 0; y < Frame::kSize; ++y) {
      for (int i = Frame::kSize * 4; i < Frame::kStride; ++i) {
        EXPECT_EQ(frame.bytes[y * Frame::kStride + i], 0x40);
      }
    }
  }
}

}  // namespace
}  // namespace vorlane::platform
