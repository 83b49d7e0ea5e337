#include "vorlane/zoom_viewport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorlane {
namespace {

const Rect kSquare(0, 0, 100, 100);

ZoomViewport identity() {
  return ZoomViewport(1, Size{0, 0});
}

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

TEST(ZoomViewport, IdentityShowsTheBase) {
  const Rect base(20, 40, 300, 200);
  const auto v = identity();
  EXPECT_EQ(v.displayedRect(base), base);
  EXPECT_EQ(v.normalized(Point{170, 140}, base), (Point{0.5, 0.5}));
  EXPECT_FALSE(v.isZoomed());
  // A flipped base is the same rectangle.
  EXPECT_EQ(v.displayedRect(Rect(320, 240, -300, -200)), base);
}

TEST(ZoomViewport, ZoomKeepsThePointUnderTheAnchor) {
  auto centre = identity();
  centre.zoom(2, Point{50, 50}, kSquare, kSquare);
  EXPECT_EQ(centre, ZoomViewport(2, Size{0, 0}));

  auto corner = identity();
  corner.zoom(2, Point{0, 0}, kSquare, kSquare);
  EXPECT_EQ(corner, ZoomViewport(2, Size{50, 50}));  // exactly on the limits
  EXPECT_EQ(corner.displayedRect(kSquare), Rect(0, 0, 200, 200));

  // Off-centre anchor inside a larger bounds: the image point under it stays put.
  const Rect base(0, 0, 100, 100);
  const Rect bounds(0, 0, 100, 100);
  auto v = ZoomViewport(2, Size{0, 0});
  const Point anchor{30, 70};
  const auto before = v.normalized(anchor, base);
  v.zoom(1.5, anchor, base, bounds);
  EXPECT_EQ(v.scale, 3);
  ASSERT_TRUE(before);
  const auto after = v.normalized(anchor, base);
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->x, before->x, 1e-12);
  EXPECT_NEAR(after->y, before->y, 1e-12);
}

TEST(ZoomViewport, ScaleStaysWithinOneToFive) {
  auto up = ZoomViewport(4, Size{0, 0});
  up.zoom(3, Point{50, 50}, kSquare, kSquare);
  EXPECT_EQ(up.scale, ZoomViewport::maxScale);

  auto down = ZoomViewport(2, Size{30, -30});
  down.zoom(0.25, Point{10, 90}, kSquare, kSquare);
  EXPECT_EQ(down, identity());
}

TEST(ZoomViewport, InvalidFactorsChangeNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double f : {0.0, -2.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    auto v = ZoomViewport(2, Size{10, -20});
    v.zoom(f, Point{0, 0}, kSquare, kSquare);
    EXPECT_EQ(v, ZoomViewport(2, Size{10, -20})) << f;
  }
}

TEST(ZoomViewport, IsZoomedThreshold) {
  EXPECT_FALSE(ZoomViewport(1.01, Size{}).isZoomed());
  EXPECT_TRUE(ZoomViewport(1.0100001, Size{}).isZoomed());
}

TEST(ZoomViewport, PanAndClampLimits) {
  const struct {
    double scale;
    Rect base;
    Size start;
    Size by;
    Size expected;
  } cases[] = {
      {3, kSquare, {0, 0}, {500, -500}, {100, -100}},
      {3, kSquare, {0, 0}, {-40, 60}, {-40, 60}},
      {1.5, Rect(0, 25, 100, 50), {0, 0}, {100, 100}, {25, 0}},  // 75 high: no vertical room
      {1.5, Rect(0, 25, 100, 50), {0, 0}, {-30, -1}, {-25, 0}},
      {1, kSquare, {0, 0}, {40, 40}, {0, 0}},
      {1, kSquare, {5, 5}, {0, 0}, {0, 0}},
      {0.5, kSquare, {5, 5}, {1, 1}, {0, 0}},
      {std::numeric_limits<double>::quiet_NaN(), kSquare, {5, 5}, {1, 1}, {0, 0}},
  };
  for (const auto& c : cases) {
    auto v = ZoomViewport(c.scale, c.start);
    v.pan(c.by, c.base, kSquare);
    EXPECT_EQ(v.offset, c.expected) << c.scale << " " << c.by.width;
  }

  auto v = ZoomViewport(3, Size{250, -250});
  v.clamp(kSquare, kSquare);
  EXPECT_EQ(v.offset, (Size{100, -100}));
  v.reset();
  EXPECT_EQ(v, identity());
}

TEST(ZoomViewport, NormalizedEdges) {
  const auto v = ZoomViewport(2, Size{0, 0});
  const Rect shown = v.displayedRect(kSquare);  // -50, -50, 200, 200
  EXPECT_EQ(v.normalized(Point{shown.minX(), 50}, kSquare), (Point{0, 0.5}));
  EXPECT_EQ(v.normalized(Point{shown.maxX(), 50}, kSquare), std::nullopt);
  EXPECT_EQ(v.normalized(Point{50, shown.maxY()}, kSquare), std::nullopt);
  EXPECT_EQ(v.normalized(Point{50, shown.minY() - 0.001}, kSquare), std::nullopt);
  EXPECT_EQ(v.normalized(Point{100, 0}, kSquare), (Point{0.75, 0.25}));
  EXPECT_EQ(identity().normalized(Point{0, 0}, Rect(0, 0, 0, 100)), std::nullopt);
  EXPECT_EQ(identity().normalized(Point{0, 0}, Rect(0, 0, 100, 0)), std::nullopt);
}

}  // namespace
}  // namespace vorlane
