// A build without X11 offers no X display system.
#include "platform/linux/x11/x11_display_system.hpp"

namespace vorlane::platform {

std::shared_ptr<DisplaySystem> makeX11DisplaySystem() {
  return nullptr;
}

}  // namespace vorlane::platform
