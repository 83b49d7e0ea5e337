// A build without sd-bus asks no desktop.
#include "platform/linux/power/desktop_idle_inhibitor_linux.hpp"

namespace vorlane::platform {

std::unique_ptr<PowerLock> inhibitDesktopIdle(std::string_view) {
  return nullptr;
}

}  // namespace vorlane::platform
