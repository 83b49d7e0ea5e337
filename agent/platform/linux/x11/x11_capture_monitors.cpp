#include "platform/linux/x11/x11_capture_monitors.hpp"

#include <X11/extensions/Xrandr.h>

#include <string>

namespace vorlane::platform {
namespace {

constexpr std::uint64_t kWholeScreen = 0;

std::string atomName(Display* display, Atom atom) {
  char* text = XGetAtomName(display, atom);
  if (text == nullptr) return {};
  std::string name(text);
  XFree(text);
  return name;
}

}  // namespace

std::vector<X11Monitor> listMonitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<X11Monitor> monitors;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase) &&
      XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      monitors.push_back({static_cast<std::uint64_t>(info[i].name),
                          {info[i].x, info[i].y, info[i].width, info[i].height},
                          info[i].primary != 0,
                          atomName(display, info[i].name)});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    const int screen = DefaultScreen(display);
    monitors.push_back({kWholeScreen,
                        {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)},
                        true,
                        "screen"});
  }
  return monitors;
}

CaptureDisplay captureDisplay(const X11Monitor& monitor) {
  CaptureDisplay display;
  display.id = monitor.id;
  display.width = display.pixelWidth = monitor.area.width;
  display.height = display.pixelHeight = monitor.area.height;
  display.x = monitor.area.x;
  display.y = monitor.area.y;
  display.name = monitor.name;
  return display;
}

}  // namespace vorlane::platform
