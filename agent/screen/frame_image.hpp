#pragma once

#include <cstdint>

namespace vorlane {

// One captured frame in 32-bit BGRA (bytes B, G, R, A; alpha unused), top row first. The pixels
// belong to whoever produced the frame and are valid only for the call that hands them over.
struct FrameImage {
  const std::uint8_t* pixels = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;  // bytes from one row to the next
};

}  // namespace vorlane
