#pragma once

// The two locks behind the keep-awake assertions, each from its own service.

#include <memory>
#include <string_view>

namespace vorlane::platform {

// A held lock; destroying it lets the lock go.
class PowerLock {
 public:
  virtual ~PowerLock() = default;
};

// A logind "idle:sleep" inhibitor on the system bus. None where logind is absent, refuses, or
// the agent was built without it.
std::unique_ptr<PowerLock> inhibitIdleSleep(std::string_view reason);

// XScreenSaverSuspend (which also holds off DPMS) on an X connection of its own; the server
// undoes it if the connection goes away. None without a display, the extension, or X11.
std::unique_ptr<PowerLock> suspendScreenSaver();

}  // namespace vorlane::platform
