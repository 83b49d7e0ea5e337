#pragma once

#include <memory>

#include "state/permissions.hpp"

namespace vorlane::platform {

// X11 has no privacy permissions: input works while the injector's connection to the display
// (with XTest) works, capture when the root window can be read. Without a display both answers
// are no. Any thread may ask.
std::shared_ptr<PermissionService> makePermissionService();

// Starts `program url` from the search path without a shell and reaps it; false when it could
// not be started. Exposed for tests.
bool spawnDetached(const char* program, std::string_view url);

}  // namespace vorlane::platform
