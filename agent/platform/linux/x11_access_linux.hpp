#pragma once

// What the X display lets this process do; any thread may ask. Without a display (or in a build
// without X11) every answer is no.

#include <functional>

namespace vorlane::platform {

// The display offers XTest (on a connection of its own).
bool xtestPresent();
// The root window can be read, so the screen can be captured (on a connection of its own).
bool rootWindowReadable();
// Whether synthetic input reaches the display now: the injector's own connection works (it
// reconnects after an X server restart). The function holds that connection open.
std::function<bool()> inputConnectionWorks();

}  // namespace vorlane::platform
