// Input, capture and JPEG encoding on the X display.
#include "app/display_services.hpp"
#include "platform/linux/jpeg_encoder_rows.hpp"
#include "platform/linux/x11_capture_service.hpp"
#include "platform/linux/x11_event_service.hpp"

namespace vorlane {

std::shared_ptr<InputEventService> openX11Input() {
  // The same service as the accessibility answer, so the two agree after an X server restart.
  return platform::X11EventService::shared();
}

std::unique_ptr<CaptureService> makeX11Capture() {
  return std::make_unique<platform::X11CaptureService>();
}

std::unique_ptr<JpegEncoder> makeJpegEncoder() {
  return std::make_unique<platform::RowJpegEncoder>();
}

}  // namespace vorlane
