#pragma once

// One stream of a Wayland output: a screen-copy frame requested "with damage" is copied only
// once the output has changed, so a still screen gives idle samples; the compositor draws the
// cursor in; libyuv scales to the configured size.

#include <cstdint>
#include <memory>

#include "platform/linux/wayland/wayland_connection.hpp"
#include "screen/capture_service.hpp"

namespace vorlane::platform {

class WaylandCaptureStream final : public CaptureStream {
 public:
  // Runs on `queue` (the calling thread's queue), owning `connection` from now on; the first
  // frame follows at once. Throws CaptureError when the compositor cannot serve the stream.
  static std::unique_ptr<WaylandCaptureStream> start(std::unique_ptr<WaylandConnection> connection,
                                                     std::uint32_t output,
                                                     const StreamConfiguration& configuration,
                                                     boost::asio::io_context& queue,
                                                     CaptureHandlers handlers);
  ~WaylandCaptureStream() override;
  void stop() override;

  class Loop;

 private:
  explicit WaylandCaptureStream(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace vorlane::platform
