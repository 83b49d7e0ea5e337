// A build without PipeWire or sd-bus offers no GNOME display system.
#include "platform/linux/gnome/gnome_display_system.hpp"

namespace vorlane::platform {

std::shared_ptr<DisplaySystem> makeGnomeDisplaySystem() {
  return nullptr;
}

bool gnomeRemoteDesktopOffered() {
  return false;
}

}  // namespace vorlane::platform
