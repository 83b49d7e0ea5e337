#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"

#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"

namespace vorlane::platform {

std::unique_ptr<JpegEncoder> makeJpegEncoder() {
  return std::make_unique<RowJpegEncoder>();
}

}  // namespace vorlane::platform
