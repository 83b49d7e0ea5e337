#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"
#include "state/keep_awake.hpp"

namespace vorlane::platform {

// System sleep: a logind "idle:sleep" inhibitor lock on the system bus (the lock is the returned
// descriptor). Display sleep: the lock `display` offers. Either is refused where its service
// does not exist or the agent was built without it.
std::unique_ptr<PowerAssertions> makePowerAssertions(std::shared_ptr<DisplaySystem> display);

}  // namespace vorlane::platform
