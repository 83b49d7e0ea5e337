// A build without Wayland offers no Wayland display system.
#include "platform/linux/wayland/wayland_display_system.hpp"

namespace vorlane::platform {

std::shared_ptr<DisplaySystem> makeWaylandDisplaySystem() {
  return nullptr;
}

}  // namespace vorlane::platform
