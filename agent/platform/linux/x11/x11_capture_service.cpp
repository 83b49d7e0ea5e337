#include "platform/linux/x11/x11_capture_service.hpp"

#include "platform/linux/x11/x11_capture_monitors.hpp"
#include "platform/linux/x11/x11_capture_stream.hpp"
#include "platform/linux/x11/x11_display.hpp"

namespace vorlane::platform {

X11CaptureService::X11CaptureService(std::string displayName)
    : displayName_(std::move(displayName)) {}

DisplayList X11CaptureService::displays() {
  DisplayList list;
  auto connection = X11Connection::open(displayName_);
  if (!connection) return list;
  for (const X11Monitor& monitor : listMonitors(connection->display())) {
    list.displays.push_back(captureDisplay(monitor));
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
  for (const X11Monitor& monitor : listMonitors(connection->display())) {
    if (monitor.id == display.id) {
      return X11CaptureStream::start(std::move(connection), monitor, display, configuration,
                                     deliveryQueue, std::move(handlers));
    }
  }
  throw CaptureError("X11", 1, "The display is no longer connected");
}

}  // namespace vorlane::platform
