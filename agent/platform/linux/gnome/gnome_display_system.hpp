#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"

namespace vorlane::platform {

// GNOME on Wayland through mutter's own remote-desktop and screen-cast services on the session
// bus: no consent dialog, frames over PipeWire. Null in a build without them.
std::shared_ptr<DisplaySystem> makeGnomeDisplaySystem();

// Whether the session bus has mutter's remote-desktop and screen-cast services now; false in
// a build without them.
bool gnomeRemoteDesktopOffered();

}  // namespace vorlane::platform
