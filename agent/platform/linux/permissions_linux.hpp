#pragma once

#include <memory>

#include "state/permissions.hpp"

namespace vorlane::platform {

// X11 has no privacy permissions: input works when the display offers XTest, capture when the
// root window can be read. Without a display both answers are no. Each query uses a connection
// of its own, so any thread may ask.
std::shared_ptr<PermissionService> makePermissionService();

// Starts `program url` from the search path without a shell and reaps it; false when it could
// not be started. Exposed for tests.
bool spawnDetached(const char* program, std::string_view url);

}  // namespace vorlane::platform
