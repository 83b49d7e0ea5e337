#pragma once

// The displays of an X server: its XRandR monitors, the primary one being the main display.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/capture_service.hpp"

namespace vorlane::platform {

struct X11CaptureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const X11CaptureArea&) const = default;
};

struct X11Monitor {
  std::uint64_t id = 0;  // the monitor's name atom: unique, and kept while the monitor exists
  X11CaptureArea area;
  bool primary = false;
  std::string name;  // the name atom's text: the output's ("HDMI-1") or the one xrandr gave
};

// The active monitors, or the whole screen as the one display where XRandR lists none.
std::vector<X11Monitor> listMonitors(Display* display);

// On X11 a display's points are its pixels.
CaptureDisplay captureDisplay(const X11Monitor& monitor);

}  // namespace vorlane::platform
