#pragma once

#include <cstdint>
#include <optional>

#include "screen/frame_image.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

// Whether the encoder takes frames of `width` x `height` to be sent at `toWidth` x `toHeight`
// unscaled (with `FrameImage::encodedWidth` and `encodedHeight`) and scales them itself, in one
// pass with the colour conversion: at exactly two thirds of the size both ways, as a 1920 screen
// sent at 1280 is, where every 3x3 block of pixels is averaged into 2x2. Captures scale any other
// size themselves.
inline bool encoderScales(std::int64_t width, std::int64_t height, std::int64_t toWidth,
                          std::int64_t toHeight) {
  return toWidth > 0 && toHeight > 0 && toWidth * 3 == width * 2 && toHeight * 3 == height * 2;
}

// Turns frames into JPEG images in the sRGB colour space. One encoder serves one streamer and is
// called from its capture thread only.
class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  // `quality` runs from 0 to 1. No value when the frame cannot be encoded.
  virtual std::optional<Bytes> encode(const FrameImage& frame, double quality) = 0;
};

}  // namespace vorlane
