#pragma once

// What the screen streamer needs of the system's display capture: the displays, and a stream of
// one whole display delivering samples on the streamer's capture queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/frame_image.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

// A refused capture operation. `what()` is the description shown to the user.
class CaptureError : public std::runtime_error {
 public:
  CaptureError(std::string domain, std::int64_t code, const std::string& description)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }

 private:
  std::string domain_;
  std::int64_t code_;
};

struct CaptureDisplay {
  std::uint64_t id = 0;
  std::int64_t width = 0;  // points
  std::int64_t height = 0;
  // The pixels the capture delivers across the display, 0 where the system does not say. A
  // stream is never made larger than this: enlarging adds cost and no detail.
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  // The top left corner in the global space of input events, in points.
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string name{};  // the system's name for it ("HDMI-1"); may be empty
  bool operator==(const CaptureDisplay&) const = default;
};

struct DisplayList {
  std::vector<CaptureDisplay> displays;
  std::optional<std::uint64_t> mainDisplayId;  // none when the system names no main display
};

enum class PixelFormat : std::uint32_t {
  bgra = 0x42475241,  // 'BGRA'
};

struct StreamConfiguration {
  std::int64_t width = 0;  // pixels of every delivered frame
  std::int64_t height = 0;
  std::chrono::nanoseconds minimumFrameInterval{0};
  PixelFormat pixelFormat = PixelFormat::bgra;
  bool showsCursor = false;
  std::int64_t queueDepth = 0;
};

enum class FrameStatus {
  complete,  // the frame shows something new
  idle,      // nothing changed since the previous frame; there may be no image
};

struct CaptureSample {
  FrameStatus status = FrameStatus::idle;
  std::optional<FrameImage> image;
  std::chrono::steady_clock::time_point capturedAt{};
};

// Both are called on the delivery queue given to `startStream`.
struct CaptureHandlers {
  std::function<void(const CaptureSample&)> onSample;
  // The system ended the stream; `description` says why. Never called after `stop()`.
  std::function<void(const std::string& description)> onStop;
  // The display changed its size or place (a mode change, a resized virtual machine window);
  // `display` is what it is now. The stream delivers nothing more and is to be replaced by one
  // configured for the new size. Never called after `stop()`.
  std::function<void(const CaptureDisplay& display)> onDisplayChange;
};

class CaptureStream {
 public:
  // Destroying a stream stops it.
  virtual ~CaptureStream() = default;
  // Called on the delivery queue; no handler runs afterwards.
  virtual void stop() = 0;
};

class CaptureService {
 public:
  virtual ~CaptureService() = default;
  // Both run on the streamer's capture queue and may block there.
  // Throws CaptureError when the system cannot say.
  virtual DisplayList displays() = 0;
  // Starts a stream and returns once it runs; samples and the stop notice arrive on
  // `deliveryQueue` (the calling queue). Throws CaptureError when the stream is refused.
  virtual std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                                     const StreamConfiguration& configuration,
                                                     boost::asio::io_context& deliveryQueue,
                                                     CaptureHandlers handlers) = 0;
};

}  // namespace vorlane
