// A build without Wayland.
#include "app/display_services.hpp"

namespace vorlane {

std::shared_ptr<InputEventService> openWaylandInput() {
  return nullptr;
}

std::unique_ptr<CaptureService> makeWaylandCapture() {
  return nullptr;
}

}  // namespace vorlane
