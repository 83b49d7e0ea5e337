#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"

namespace vorlane::platform {

// The Wayland compositor named by $WAYLAND_DISPLAY, through the wlroots virtual-input and
// screen-copy protocols. Null in a build without Wayland.
std::shared_ptr<DisplaySystem> makeWaylandDisplaySystem();

}  // namespace vorlane::platform
