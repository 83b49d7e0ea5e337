#pragma once

#include <memory>

#include "state/permissions.hpp"

namespace vorlane::platform {

// Linux desktops have no privacy permissions: on X11 input works while the injector's own
// connection to the display (with XTest) works, and capture when the root window can be read;
// on a Wayland compositor, when it offers the wlroots virtual-input and screen-copy protocols.
// Without a display both answers are no. Any thread may ask.
std::shared_ptr<PermissionService> makePermissionService();

// Starts `program url` from the search path without a shell and reaps it; false when it could
// not be started. Exposed for tests.
bool spawnDetached(const char* program, std::string_view url);

}  // namespace vorlane::platform
