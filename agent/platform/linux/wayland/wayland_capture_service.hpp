#pragma once

// Display capture on wlroots compositors: the outputs as displays, and streams of screen-copy
// frames into shared memory, copied only once the output has changed since the last frame.

#include "screen/capture_service.hpp"

namespace vorlane::platform {

class WaylandCaptureService final : public CaptureService {
 public:
  DisplayList displays() override;
  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                             const StreamConfiguration& configuration,
                                             boost::asio::io_context& deliveryQueue,
                                             CaptureHandlers handlers) override;
};

}  // namespace vorlane::platform
