#include "platform/linux/x11_capture_service.hpp"

#include <X11/extensions/Xrandr.h>

#include <vector>

#include "platform/linux/x11_capture_stream.hpp"
#include "platform/linux/x11_display.hpp"

namespace vorlane::platform {
namespace {

struct Monitor {
  std::uint64_t id = 0;
  X11CaptureArea area;
  bool primary = false;
};

// The whole screen stands for the only display where XRandR lists no monitors.
constexpr std::uint64_t kWholeScreen = 0;

std::vector<Monitor> listMonitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<Monitor> monitors;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase) &&
      XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      // The monitor's name atom is unique among the monitors and stays put while it exists.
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

}  // namespace

X11CaptureService::X11CaptureService(std::string displayName)
    : displayName_(std::move(displayName)) {}

DisplayList X11CaptureService::displays() {
  DisplayList list;
  auto connection = X11Connection::open(displayName_);
  if (!connection) return list;
  for (const Monitor& monitor : listMonitors(connection->display())) {
    // Points are pixels here.
    list.displays.push_back({monitor.id, monitor.area.width, monitor.area.height});
    if (monitor.primary) list.mainDisplayId = monitor.id;
  }
  if (connection->lost()) return {};
  return list;
}

std::unique_ptr<CaptureStream> X11CaptureService::startStream(
    const CaptureDisplay& display, const StreamConfiguration& configuration,
    boost::asio::io_context& deliveryQueue, CaptureHandlers handlers) {
  auto connection = X11Connection::open(displayName_);
  if (!connection) throw CaptureError("X11", 1, "The X server cannot be reached");
  // Listed again on this connection so the area is current.
  for (const Monitor& monitor : listMonitors(connection->display())) {
    if (monitor.id == display.id) {
      return X11CaptureStream::start(std::move(connection), monitor.area, configuration,
                                     deliveryQueue, std::move(handlers));
    }
  }
  throw CaptureError("X11", 1, "The display is no longer connected");
}

}  // namespace vorlane::platform
