#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"
#include "state/permissions.hpp"

namespace vorlane::platform {

// Linux desktops have no privacy permissions: each answer is whether `display` lets input or
// capture work now (without a display both are no), and asking is answering. URLs open with
// xdg-open. Any thread may ask.
std::shared_ptr<PermissionService> makePermissionService(DisplaySystem& display);

// Starts `program url` from the search path without a shell and reaps it; false when it could
// not be started. Exposed for tests.
bool spawnDetached(const char* program, std::string_view url);

}  // namespace vorlane::platform
