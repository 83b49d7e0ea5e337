#pragma once

#include <memory>

#include "platform/linux/power/power_lock.hpp"

namespace vorlane::platform {

// XScreenSaverSuspend (which also holds off DPMS) on an X connection of its own; the server
// undoes it if the connection goes away. None without a display or the extension.
std::unique_ptr<PowerLock> suspendScreenSaver();

}  // namespace vorlane::platform
