#include "platform/linux/screen_linux.hpp"

#include "platform/linux/jpeg_encoder_rows.hpp"
#include "platform/linux/x11_capture_service.hpp"

namespace vorlane::platform {

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue) {
  return std::make_shared<ScreenStreamer>(queue, std::make_unique<X11CaptureService>(),
                                          std::make_unique<RowJpegEncoder>());
}

}  // namespace vorlane::platform
