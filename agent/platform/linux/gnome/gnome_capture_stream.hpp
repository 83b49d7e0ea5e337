#pragma once

// One stream of mutter's primary monitor: a screen-cast session whose frames come over
// PipeWire in shared memory. Mutter sends a frame only when something changed but marks no
// damage, so each frame is compared with the last by bands of rows: a still desktop gives idle
// samples, a small change hands the encoder only its rows.

#include <memory>

#include "screen/capture_service.hpp"

namespace vorlane::platform {

class GnomeCaptureStream final : public CaptureStream {
 public:
  // Runs on `queue` (the calling thread's queue); the first frame follows at once. Throws
  // CaptureError when mutter or PipeWire cannot serve the stream.
  static std::unique_ptr<GnomeCaptureStream> start(const CaptureDisplay& display,
                                                   const StreamConfiguration& configuration,
                                                   boost::asio::io_context& queue,
                                                   CaptureHandlers handlers);
  ~GnomeCaptureStream() override;
  void stop() override;

  class Loop;

 private:
  explicit GnomeCaptureStream(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace vorlane::platform
