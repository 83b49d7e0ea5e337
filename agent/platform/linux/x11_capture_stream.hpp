#pragma once

// One stream of an area of the X screen: XShm grabs paced by the frame interval, XDamage and
// pointer changes deciding whether a frame is complete, the cursor drawn in, libyuv scaling.

#include <memory>

#include "platform/linux/x11_display.hpp"
#include "screen/capture_service.hpp"

namespace vorlane::platform {

struct X11CaptureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class X11CaptureStream final : public CaptureStream {
 public:
  // Runs on `queue` (the calling thread's queue), owning `connection` from now on; the first
  // frame follows at once. Throws CaptureError when the server cannot serve the stream.
  static std::unique_ptr<X11CaptureStream> start(std::unique_ptr<X11Connection> connection,
                                                 const X11CaptureArea& area,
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
