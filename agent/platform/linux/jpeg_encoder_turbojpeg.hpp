#pragma once

#include <cstddef>

#include "screen/jpeg_encoder.hpp"

namespace vorlane::platform {

// TurboJPEG with 4:2:0 chroma; X11 pixels are taken to be sRGB already.
class TurboJpegEncoder final : public JpegEncoder {
 public:
  TurboJpegEncoder();
  ~TurboJpegEncoder() override;
  TurboJpegEncoder(const TurboJpegEncoder&) = delete;
  TurboJpegEncoder& operator=(const TurboJpegEncoder&) = delete;

  std::optional<Bytes> encode(const FrameImage& frame, double quality) override;

 private:
  void* handle_;
  unsigned char* buffer_ = nullptr;  // kept between frames of one size
  std::size_t capacity_ = 0;
};

}  // namespace vorlane::platform
