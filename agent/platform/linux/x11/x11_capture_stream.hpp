#pragma once

// One stream of an area of the X screen: XShm grabs paced by the frame interval, XDamage and
// pointer changes deciding whether a frame is complete, the cursor drawn in, libyuv scaling.

#include <memory>

#include "platform/linux/x11/x11_capture_monitors.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "screen/capture_service.hpp"

namespace vorlane::platform {

class X11CaptureStream final : public CaptureStream {
 public:
  // Runs on `queue` (the calling thread's queue), owning `connection` from now on; the first
  // frame follows at once. Follows `monitor` by its id: when its area changes, or it goes and
  // another display is left, the stream reports the display change and ends. Throws
  // CaptureError when the server cannot serve the stream. `configuredFor` is the display as the
  // configuration was made for it; a monitor of another size is reported as changed at once.
  static std::unique_ptr<X11CaptureStream> start(std::unique_ptr<X11Connection> connection,
                                                 const X11Monitor& monitor,
                                                 const CaptureDisplay& configuredFor,
                                                 const StreamConfiguration& configuration,
                                                 boost::asio::io_context& queue,
                                                 CaptureHandlers handlers);
  ~X11CaptureStream() override;
  void stop() override;

  class Loop;

 private:
  explicit X11CaptureStream(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace vorlane::platform
