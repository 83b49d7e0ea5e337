#include "vorlane/zoom_viewport.hpp"

#include <gtest/gtest.h>

namespace vorlane {
namespace {

TEST(Rect, MeasuresOfTheStandardisedForm) {
  const Rect flipped(10, 20, -4, -6);
  EXPECT_EQ(flipped.minX(), 6);
  EXPECT_EQ(flipped.maxX(), 10);
  EXPECT_EQ(flipped.midX(), 8);
  EXPECT_EQ(flipped.minY(), 14);
  EXPECT_EQ(flipped.maxY(), 20);
  EXPECT_EQ(flipped.midY(), 17);
  EXPECT_EQ(flipped.width(), 4);
  EXPECT_EQ(flipped.height(), 6);
}

// The rules case by case are golden cases (protocol/cases/zoom_viewport.json), run against this
// code by GoldenCases.ZoomViewport and against the page's port by web/test.
TEST(ZoomViewport, ZoomKeepsTheImagePointUnderTheAnchor) {
  const Rect base(0, 0, 100, 100);
  auto v = ZoomViewport(2, Size{0, 0});
  const Point anchor{30, 70};
  const auto before = v.normalized(anchor, base);
  v.zoom(1.5, anchor, base, base);
  EXPECT_EQ(v.scale, 3);
  ASSERT_TRUE(before);
  const auto after = v.normalized(anchor, base);
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->x, before->x, 1e-12);
  EXPECT_NEAR(after->y, before->y, 1e-12);
}

}  // namespace
}  // namespace vorlane
