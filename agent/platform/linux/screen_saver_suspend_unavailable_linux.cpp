// A build without X11: there is no display whose sleep could be held off.
#include "platform/linux/power_locks_linux.hpp"

namespace vorlane::platform {

std::unique_ptr<PowerLock> suspendScreenSaver() {
  return nullptr;
}

}  // namespace vorlane::platform
