#include "platform/linux/x11/x11_capture_monitors.hpp"

#include <X11/extensions/Xrandr.h>

namespace vorlane::platform {
namespace {

constexpr std::uint64_t kWholeScreen = 0;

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
                          info[i].primary != 0});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    const int screen = DefaultScreen(display);
    monitors.push_back({kWholeScreen,
                        {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)},
                        true});
  }
  return monitors;
}

CaptureDisplay captureDisplay(const X11Monitor& monitor) {
  return {monitor.id, monitor.area.width, monitor.area.height, monitor.area.width};
}

}  // namespace vorlane::platform
