// A build without X11 (and so without its JPEG encoder).
#include "app/display_services.hpp"

namespace vorlane {

std::shared_ptr<InputEventService> openX11Input() {
  return nullptr;
}

std::unique_ptr<CaptureService> makeX11Capture() {
  return nullptr;
}

std::unique_ptr<JpegEncoder> makeJpegEncoder() {
  return nullptr;
}

}  // namespace vorlane
