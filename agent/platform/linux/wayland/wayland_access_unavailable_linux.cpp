// A build without Wayland: no compositor is ever asked.
#include "platform/linux/wayland/wayland_access_linux.hpp"

namespace vorlane::platform {

WaylandOffer probeWayland() {
  return {};
}

}  // namespace vorlane::platform
