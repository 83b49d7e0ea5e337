#pragma once

#include <memory>

#include "screen/jpeg_encoder.hpp"

namespace vorlane::platform {

// The encoder of every display system's frames; null in a build without libjpeg (which comes
// with the X11 part).
std::unique_ptr<JpegEncoder> makeJpegEncoder();

}  // namespace vorlane::platform
