// Input and capture on a wlroots Wayland compositor.
#include "app/display_services.hpp"
#include "platform/linux/wayland_capture_service.hpp"
#include "platform/linux/wayland_event_service.hpp"

namespace vorlane {

std::shared_ptr<InputEventService> openWaylandInput() {
  return platform::WaylandEventService::open();
}

std::unique_ptr<CaptureService> makeWaylandCapture() {
  return std::make_unique<platform::WaylandCaptureService>();
}

}  // namespace vorlane
