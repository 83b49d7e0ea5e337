#pragma once

#include <optional>

#include "screen/frame_image.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

// Turns frames into JPEG images in the sRGB colour space. One encoder serves one streamer and is
// called from its capture thread only.
class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  // `quality` runs from 0 to 1. No value when the frame cannot be encoded.
  virtual std::optional<Bytes> encode(const FrameImage& frame, double quality) = 0;
};

}  // namespace vorlane
