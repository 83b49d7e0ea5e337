#pragma once

#include <memory>

#include "state/keep_awake.hpp"

namespace vorlane::platform {

// System sleep: a logind "idle:sleep" inhibitor lock on the system bus (the lock is the returned
// descriptor). Display sleep: XScreenSaverSuspend on an X connection of its own. Either is
// refused where its service does not exist or the agent was built without it.
std::unique_ptr<PowerAssertions> makePowerAssertions();

}  // namespace vorlane::platform
