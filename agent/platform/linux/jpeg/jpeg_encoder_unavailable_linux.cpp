// A build without libjpeg encodes nothing, so no screen can be streamed.
#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"

namespace vorlane::platform {

std::unique_ptr<JpegEncoder> makeJpegEncoder() {
  return nullptr;
}

}  // namespace vorlane::platform
