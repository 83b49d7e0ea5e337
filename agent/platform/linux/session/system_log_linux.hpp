#pragma once

#include <memory>

#include "state/system_log.hpp"

namespace vorlane::platform {

// syslog(3), user facility; the journal picks it up where one runs.
std::shared_ptr<SystemLog> makeSystemLog();

}  // namespace vorlane::platform
