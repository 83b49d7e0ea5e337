#pragma once

#include <memory>
#include <string_view>

#include "platform/linux/power/power_lock.hpp"

namespace vorlane::platform {

// A logind "idle:sleep" inhibitor on the system bus. None where logind is absent, refuses, or
// the agent was built without it.
std::unique_ptr<PowerLock> inhibitIdleSleep(std::string_view reason);

}  // namespace vorlane::platform
