#include "platform/linux/gnome/gnome_capture_service.hpp"

#include "platform/linux/gnome/gnome_capture_stream.hpp"
#include "platform/linux/gnome/mutter_session.hpp"

namespace vorlane::platform {
namespace {

// The primary monitor: the only one a stream records.
constexpr std::uint64_t kPrimaryMonitor = 1;

}  // namespace

DisplayList GnomeCaptureService::displays() {
  DisplayList list;
  // A session that is never started shows no indicator and costs mutter nothing, yet says
  // where the primary monitor is.
  std::string why;
  auto session =
      MutterSession::open(MutterSession::Kind::layout, MutterSession::Cursor::hidden, why);
  if (!session)
    throw CaptureError("GNOME", 1, "The compositor cannot list the displays (" + why + ")");
  list.displays.push_back({kPrimaryMonitor, session->stream().width, session->stream().height, 0});
  list.mainDisplayId = kPrimaryMonitor;
  return list;
}

std::unique_ptr<CaptureStream> GnomeCaptureService::startStream(
    const CaptureDisplay& display, const StreamConfiguration& configuration,
    boost::asio::io_context& deliveryQueue, CaptureHandlers handlers) {
  if (display.id != kPrimaryMonitor)
    throw CaptureError("GNOME", 1, "The display is no longer connected");
  return GnomeCaptureStream::start(display, configuration, deliveryQueue, std::move(handlers));
}

}  // namespace vorlane::platform
