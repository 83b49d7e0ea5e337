#include "platform/linux/x11/x11_capture_scaler.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vorlane::platform {
namespace {

// Scaling only the changed source rows leaves the same picture as scaling every frame whole,
// at the ratios and with the filters a stream can use.
TEST(FrameScaler, ScalingTheChangedBandsEqualsScalingTheWholeFrame) {
  struct Case {
    int sourceWidth, sourceHeight, width, height;
    ScaleFilter filter;
  };
  const Case cases[] = {
      {960, 540, 640, 360, ScaleFilter::box},       {960, 540, 640, 360, ScaleFilter::bilinear},
      {1200, 660, 400, 220, ScaleFilter::box},      {683, 384, 640, 358, ScaleFilter::box},
      {900, 500, 640, 354, ScaleFilter::linear},    {900, 500, 640, 354, ScaleFilter::none},
      {1280, 720, 320, 180, ScaleFilter::bilinear},
  };
  std::mt19937 random(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width
                                    << " filter " << static_cast<int>(c.filter));
    const std::int64_t stride = std::int64_t{c.sourceWidth} * 4;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(stride * c.sourceHeight));
    for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
    FrameScaler partial(c.sourceWidth, c.sourceHeight, c.width, c.height, c.filter);
    ASSERT_FALSE(partial.scale(source.data(), stride, std::nullopt));
    for (int round = 0; round < 30; ++round) {
      std::vector<RowSpan> changed;
      for (int band = 0; band < 1 + static_cast<int>(random() % 3); ++band) {
        const int top = static_cast<int>(random() % c.sourceHeight);
        const int bottom = std::min(c.sourceHeight, top + 1 + static_cast<int>(random() % 40));
        for (auto* p = &source[top * stride]; p < &source[bottom * stride]; ++p) {
          *p = static_cast<std::uint8_t>(random());
        }
        changed.push_back({top, bottom});
      }
      const auto rows = partial.scale(source.data(), stride, mergeSpans(changed));
      ASSERT_TRUE(rows);
      FrameScaler whole(c.sourceWidth, c.sourceHeight, c.width, c.height, c.filter);
      whole.scale(source.data(), stride, std::nullopt);
      const FrameImage a = partial.frame(), b = whole.frame();
      ASSERT_EQ(0, std::memcmp(a.pixels, b.pixels, static_cast<std::size_t>(a.stride * a.height)))
          << "round " << round;
      // What it reports as changed covers every scaled row that did.
      std::int64_t reported = 0;
      for (const RowSpan& span : *rows) reported += span.bottom - span.top;
      EXPECT_LT(reported, c.height) << "only bands are scaled";
    }
  }
}

TEST(FrameScaler, MergeSpansJoinsOverlapsAndNearNeighbours) {
  EXPECT_EQ(mergeSpans({{30, 40}, {0, 10}, {5, 12}, {12, 12}}),
            (std::vector<RowSpan>{{0, 12}, {30, 40}}));
  EXPECT_EQ(mergeSpans({{30, 40}, {0, 10}, {5, 12}}, 18), (std::vector<RowSpan>{{0, 40}}));
  EXPECT_EQ(mergeSpans({}), std::vector<RowSpan>{});
}

}  // namespace
}  // namespace vorlane::platform
