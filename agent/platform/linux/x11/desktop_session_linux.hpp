#pragma once

// What the tray window needs to know about the desktop before and while it runs.

#include <optional>
#include <string>

namespace vorlane::platform {

// Why no window can be opened here ("no graphical session …", "cannot open display :5");
// no value when DISPLAY opens, or a Wayland socket is there to connect to and the toolkit can
// speak Wayland (`canUseWayland`).
std::optional<std::string> graphicalSessionProblem(bool canUseWayland = true);

// Why a permission is missing on X11, as the window shows it ("No display", "XTest missing");
// empty when it is not missing.
std::string accessibilityMissingReason();
std::string screenCaptureMissingReason();

}  // namespace vorlane::platform
