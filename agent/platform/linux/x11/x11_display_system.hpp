#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"

namespace vorlane::platform {

// The X display named by $DISPLAY: XTest input, XShm capture, XScreenSaverSuspend. Null in a
// build without X11.
std::shared_ptr<DisplaySystem> makeX11DisplaySystem();

}  // namespace vorlane::platform
