#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"

#include <thread>

#include "platform/linux/jpeg/jpeg_band_pool.hpp"
#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"

namespace vorlane::platform {

std::unique_ptr<JpegEncoder> makeJpegEncoder() {
  return std::make_unique<RowJpegEncoder>(ColourConversion::libyuv,
                                          jpegThreadsFor(std::thread::hardware_concurrency()));
}

}  // namespace vorlane::platform
