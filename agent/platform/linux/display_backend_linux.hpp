#pragma once

// Which display system serves the screen and input: the Wayland compositor where it offers the
// wlroots protocols (an X display inside a Wayland session is XWayland, not the desktop), else
// the X display.

#include <string>

namespace vorlane::platform {

enum class DisplayBackend { wayland, x11 };

struct DisplayBackendChoice {
  DisplayBackend backend = DisplayBackend::x11;
  std::string reason;  // one line for the log
};

// Looks at $WAYLAND_DISPLAY and $DISPLAY now.
DisplayBackendChoice chooseDisplayBackend();
// The choice made at the first call, kept for the life of the process: a session does not
// change its display system.
const DisplayBackendChoice& displayBackend();

}  // namespace vorlane::platform
