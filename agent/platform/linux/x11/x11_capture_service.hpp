#pragma once

#include <string>

#include "screen/capture_service.hpp"

namespace vorlane::platform {

// The displays of an X server (its XRandR monitors, the primary one being the main display)
// and streams of them. Every call opens its own connection, so the streams belong to the
// thread that started them.
class X11CaptureService final : public CaptureService {
 public:
  // `displayName` as XOpenDisplay takes it; empty means $DISPLAY.
  explicit X11CaptureService(std::string displayName = {});

  // Empty when no X server can be reached.
  DisplayList displays() override;
  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                             const StreamConfiguration& configuration,
                                             boost::asio::io_context& deliveryQueue,
                                             CaptureHandlers handlers) override;

 private:
  std::string displayName_;
};

}  // namespace vorlane::platform
