#include "platform/linux/wayland/wayland_capture_service.hpp"

#include "platform/linux/wayland/wayland_capture_stream.hpp"
#include "platform/linux/wayland/wayland_connection.hpp"

namespace vorlane::platform {

DisplayList WaylandCaptureService::displays() {
  DisplayList list;
  auto connection = WaylandConnection::open();
  if (!connection) return list;
  for (const WaylandOutput& output : connection->outputs()) {
    // Displays are measured in the compositor's logical units, its points; frames are never
    // larger than the output's pixels.
    CaptureDisplay display;
    display.id = output.name;
    display.width = output.width;
    display.height = output.height;
    display.pixelWidth = output.pixelWidth;
    display.pixelHeight = output.pixelHeight;
    display.x = output.x;
    display.y = output.y;
    display.name = output.connector;
    list.displays.push_back(display);
  }
  // The compositor names no main output; the first one it announces serves.
  if (!list.displays.empty()) list.mainDisplayId = list.displays.front().id;
  return list;
}

std::unique_ptr<CaptureStream> WaylandCaptureService::startStream(
    const CaptureDisplay& display, const StreamConfiguration& configuration,
    boost::asio::io_context& deliveryQueue, CaptureHandlers handlers) {
  auto connection = WaylandConnection::open();
  if (!connection) throw CaptureError("Wayland", 1, "The compositor cannot be reached");
  if (connection->output(static_cast<std::uint32_t>(display.id)) == nullptr)
    throw CaptureError("Wayland", 1, "The display is no longer connected");
  return WaylandCaptureStream::start(std::move(connection), static_cast<std::uint32_t>(display.id),
                                     configuration, deliveryQueue, std::move(handlers));
}

}  // namespace vorlane::platform
