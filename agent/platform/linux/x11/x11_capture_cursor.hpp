#pragma once

// The pointer's image as XFixes reports it, and drawing it into a captured frame (the grab
// itself never contains the cursor).

#include <cstdint>
#include <vector>

namespace vorlane::platform {

struct CursorImage {
  std::vector<std::uint32_t> argb;  // premultiplied, row after row
  int width = 0;
  int height = 0;
  int xhot = 0;
  int yhot = 0;
};

// Composites `cursor` over a BGRX frame with the cursor's top-left corner at (left, top),
// clipped to the frame.
void drawCursor(std::uint8_t* pixels, int width, int height, std::int64_t stride,
                const CursorImage& cursor, int left, int top);

}  // namespace vorlane::platform
