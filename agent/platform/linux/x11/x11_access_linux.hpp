#pragma once

// What the X display lets this process do; any thread may ask. Without a display every answer
// is no.

namespace vorlane::platform {

// The display offers XTest (on a connection of its own).
bool xtestPresent();
// The root window can be read, so the screen can be captured (on a connection of its own).
bool rootWindowReadable();

}  // namespace vorlane::platform
