#include "platform/linux/jpeg_encoder_turbojpeg.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vorlane::platform {

TurboJpegEncoder::TurboJpegEncoder() : handle_(tjInitCompress()) {}

TurboJpegEncoder::~TurboJpegEncoder() {
  if (buffer_ != nullptr) tjFree(buffer_);
  if (handle_ != nullptr) tjDestroy(handle_);
}

std::optional<Bytes> TurboJpegEncoder::encode(const FrameImage& frame, double quality) {
  if (handle_ == nullptr || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.width > INT_MAX || frame.height > INT_MAX || frame.stride > INT_MAX) {
    return std::nullopt;
  }
  const int width = static_cast<int>(frame.width);
  const int height = static_cast<int>(frame.height);
  const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
  if (needed == static_cast<unsigned long>(-1)) return std::nullopt;
  if (capacity_ < needed) {
    if (buffer_ != nullptr) tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ != nullptr ? needed : 0;
    if (buffer_ == nullptr) return std::nullopt;
  }
  const int percent = static_cast<int>(std::clamp(std::lround(quality * 100.0), 1L, 100L));
  unsigned long size = capacity_;
  // The buffer holds the worst case for this size, so TurboJPEG never needs to grow it.
  if (tjCompress2(handle_, frame.pixels, width, static_cast<int>(frame.stride), height, TJPF_BGRX,
                  &buffer_, &size, TJSAMP_420, percent, TJFLAG_NOREALLOC) != 0) {
    return std::nullopt;
  }
  return Bytes(buffer_, buffer_ + size);
}

}  // namespace vorlane::platform
