// A build without logind: system sleep cannot be held off.
#include "platform/linux/power/logind_inhibitor_linux.hpp"

namespace vorlane::platform {

std::unique_ptr<PowerLock> inhibitIdleSleep(std::string_view) {
  return nullptr;
}

}  // namespace vorlane::platform
