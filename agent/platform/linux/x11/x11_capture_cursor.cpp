#include "platform/linux/x11/x11_capture_cursor.hpp"

#include <algorithm>

namespace vorlane::platform {
namespace {

// source + destination × (1 − alpha), the "over" operator for premultiplied colour.
std::uint8_t over(std::uint32_t source, std::uint8_t destination, std::uint32_t inverseAlpha) {
  const std::uint32_t value = source + (destination * inverseAlpha + 127) / 255;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}

}  // namespace

void drawCursor(std::uint8_t* pixels, int width, int height, std::int64_t stride,
                const CursorImage& cursor, int left, int top) {
  const int firstRow = std::max(0, -top);
  const int lastRow = std::min(cursor.height, height - top);
  const int firstColumn = std::max(0, -left);
  const int lastColumn = std::min(cursor.width, width - left);
  for (int row = firstRow; row < lastRow; ++row) {
    std::uint8_t* out = pixels + (top + row) * stride + (left + firstColumn) * 4;
    const std::uint32_t* in = cursor.argb.data() + row * cursor.width + firstColumn;
    for (int column = firstColumn; column < lastColumn; ++column, ++in, out += 4) {
      const std::uint32_t argb = *in;
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      const std::uint32_t inverse = 255 - alpha;
      out[0] = over(argb & 0xff, out[0], inverse);
      out[1] = over((argb >> 8) & 0xff, out[1], inverse);
      out[2] = over((argb >> 16) & 0xff, out[2], inverse);
    }
  }
}

}  // namespace vorlane::platform
