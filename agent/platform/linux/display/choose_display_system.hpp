#pragma once

// Which display system serves the screen and input: the Wayland compositor where it offers the
// wlroots protocols, or mutter's remote desktop where GNOME's compositor runs (an X display
// inside a Wayland session is XWayland, not the desktop), else the X display, else none in a
// build without X11.

#include <memory>
#include <string>

#include "platform/linux/display/display_system.hpp"

namespace vorlane::platform {

struct DisplayChoice {
  std::shared_ptr<DisplaySystem> system;  // never null
  std::string reason;                     // one line for the log
};

// Looks at $WAYLAND_DISPLAY, $DISPLAY and the session bus now. A session does not change its
// display system, so the agent chooses once and hands the choice to everything that uses the
// display.
DisplayChoice chooseDisplaySystem();

}  // namespace vorlane::platform
