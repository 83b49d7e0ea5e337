#pragma once

// Scaling captured frames to the stream's size (libyuv), whole or only where they changed.

#include <cstdint>
#include <optional>
#include <vector>

#include "screen/frame_image.hpp"

namespace vorlane::platform {

enum class ScaleFilter { none, linear, bilinear, box };

class FrameScaler {
 public:
  FrameScaler(int sourceWidth, int sourceHeight, int width, int height, ScaleFilter filter);

  // Brings the scaled frame up to date with `source`, of which only the rows `changed` differ
  // from the source of the last call (none: any row may, as on the first call). Returns the
  // scaled rows that changed: those whose filter reads a changed source row.
  std::optional<std::vector<RowSpan>> scale(const std::uint8_t* source, std::int64_t stride,
                                            const std::optional<std::vector<RowSpan>>& changed);

  FrameImage frame() const;

 private:
  int sourceWidth_, sourceHeight_, width_, height_;
  ScaleFilter filter_;
  std::vector<std::uint8_t> pixels_;
};

// Spans sorted by their top and merged where they overlap or lie closer than `gap` rows apart.
std::vector<RowSpan> mergeSpans(std::vector<RowSpan> spans, std::int64_t gap = 0);

}  // namespace vorlane::platform
