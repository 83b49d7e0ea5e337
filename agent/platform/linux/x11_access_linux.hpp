#pragma once

// What the X display lets this process do; each answer uses a connection of its own, so any
// thread may ask. Without a display (or in a build without X11) every answer is no.

namespace vorlane::platform {

// The display offers XTest, so synthetic input reaches it.
bool xtestPresent();
// The root window can be read, so the screen can be captured.
bool rootWindowReadable();

}  // namespace vorlane::platform
