#pragma once

// Damage for sources that report none: each frame is compared with the previous one in bands
// of rows, and the copy kept for the comparison is the frame handed on.

#include <cstdint>
#include <optional>
#include <vector>

#include "screen/frame_image.hpp"

namespace vorlane::platform {

class ChangedRows {
 public:
  // Rows compared as one: a JPEG MCU row, so a change costs the encoder what it touches anyway.
  static constexpr std::int64_t kBand = 16;

  // Takes in a frame of 32-bit pixels. Returns the bands that differ from the last frame, in
  // order and apart (empty when none does); no value for the first frame or a new size.
  std::optional<std::vector<RowSpan>> update(const std::uint8_t* pixels, std::int64_t stride,
                                             std::int64_t width, std::int64_t height);

  // The last frame taken in, packed (stride = width * 4).
  FrameImage frame() const;

 private:
  std::vector<std::uint8_t> pixels_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
};

}  // namespace vorlane::platform
