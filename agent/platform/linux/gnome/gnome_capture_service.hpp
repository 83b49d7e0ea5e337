#pragma once

// Display capture on GNOME through mutter's screen-cast service: the primary monitor as the one
// display, and streams of it over PipeWire.

#include "screen/capture_service.hpp"

namespace vorlane::platform {

class GnomeCaptureService final : public CaptureService {
 public:
  DisplayList displays() override;
  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                             const StreamConfiguration& configuration,
                                             boost::asio::io_context& deliveryQueue,
                                             CaptureHandlers handlers) override;
};

}  // namespace vorlane::platform
