#include "platform/linux/jpeg/jpeg_scale_two_thirds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vorlane::platform {
namespace {

// Every output byte is the area average of the 1.5 x 1.5 source pixels it covers, rounded to
// nearest, at widths that take the wide path, the narrow one and both.
TEST(ScaleTwoThirds, IsTheExactAreaAverageRounded) {
  std::mt19937 random(3);
  struct Size {
    int width, rows;  // of the output
  };
  for (const Size size : {Size{2, 2}, Size{6, 4}, Size{8, 2}, Size{18, 6}, Size{1280, 16}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.rows);
    const int sourceWidth = size.width * 3 / 2, sourceRows = size.rows * 3 / 2;
    const std::int64_t sourceStride = std::int64_t{sourceWidth} * 4 + 8;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(sourceStride * sourceRows));
    for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
    // Extremes, where a sum could overflow or a rounding slip.
    std::fill(source.begin(), source.begin() + sourceStride, 255);
    const std::int64_t stride = std::int64_t{size.width} * 4 + 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * size.rows), 0);
    scaleTwoThirds(source.data(), sourceStride, size.width, size.rows, out.data(), stride);
    for (int y = 0; y < size.rows; ++y) {
      for (int x = 0; x < size.width; ++x) {
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          const double y0 = y * 1.5, x0 = x * 1.5;
          for (int j = static_cast<int>(y0); j < std::ceil(y0 + 1.5); ++j) {
            const double wy = std::min(j + 1.0, y0 + 1.5) - std::max<double>(j, y0);
            for (int i = static_cast<int>(x0); i < std::ceil(x0 + 1.5); ++i) {
              const double wx = std::min(i + 1.0, x0 + 1.5) - std::max<double>(i, x0);
              sum += wx * wy * source[static_cast<std::size_t>(j * sourceStride + i * 4 + c)];
            }
          }
          const int expected = static_cast<int>(std::floor(sum / 2.25 + 0.5));
          ASSERT_EQ(out[static_cast<std::size_t>(y * stride + x * 4 + c)], expected)
              << "pixel " << x << "," << y << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlane::platform
