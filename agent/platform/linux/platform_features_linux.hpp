#pragma once

#include <memory>

#include "server/server_features.hpp"
#include "state/permissions.hpp"

namespace vorlane::platform {

// The server's features on this machine: pty shells, XTest input, X11 capture, the screen
// permission from `permissions` and the computer's name.
ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions);

}  // namespace vorlane::platform
