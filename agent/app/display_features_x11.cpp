// Input and capture on the X display.
#include "app/features.hpp"
#include "platform/linux/jpeg_encoder_turbojpeg.hpp"
#include "platform/linux/x11_capture_service.hpp"
#include "platform/linux/x11_event_service.hpp"

namespace vorlane {

std::shared_ptr<InputInjector> makeInputInjector() {
  // The same service as the accessibility answer, so the two agree after an X server restart.
  return std::make_shared<InputInjector>(platform::X11EventService::shared());
}

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue) {
  return std::make_shared<ScreenStreamer>(queue, std::make_unique<platform::X11CaptureService>(),
                                          std::make_unique<platform::TurboJpegEncoder>());
}

}  // namespace vorlane
