#pragma once

#include <memory>
#include <string_view>

#include "platform/linux/power/power_lock.hpp"

namespace vorlane::platform {

// Holds off the desktop's idle (screen blanking and locking) through the session bus: GNOME's
// session manager with the idle flag, else the freedesktop screen saver that KDE Plasma and
// others offer. The desktop drops the inhibitor if the agent's bus connection goes, so a crash
// leaves nothing behind. None where neither is offered, or in a build without sd-bus.
std::unique_ptr<PowerLock> inhibitDesktopIdle(std::string_view reason);

}  // namespace vorlane::platform
