#pragma once

// Captures a display (the main one unless another is asked for) and hands each complete frame to
// its owner as a JPEG image.
// `start`, `stop` and every callback run on the server queue given at creation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screen/capture_service.hpp"
#include "screen/jpeg_encoder.hpp"
#include "vorlane/bytes.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class SerialQueue;

class ScreenStreamer : public std::enable_shared_from_this<ScreenStreamer> {
 public:
  // Without a capture service every start fails with "No display found".
  explicit ScreenStreamer(boost::asio::io_context& queue);
  // `capture` and `encoder` are used only on the streamer's own capture thread. Results reach
  // the callbacks only while the streamer is owned by a shared_ptr.
  ScreenStreamer(boost::asio::io_context& queue, std::unique_ptr<CaptureService> capture,
                 std::unique_ptr<JpegEncoder> encoder);
  // Stops any capture and waits for the capture thread to finish its current frame; no
  // callback runs afterwards. `queue` must still exist.
  ~ScreenStreamer();

  ScreenStreamer(const ScreenStreamer&) = delete;
  ScreenStreamer& operator=(const ScreenStreamer&) = delete;

  // Limits its arguments and (re)starts capture asynchronously; returns at once. With `display`
  // the stream is of that display (by CaptureDisplay::id) and ends when it goes away; without,
  // of the main display, followed as it changes.
  void start(std::int64_t fps, std::int64_t maxWidth, double quality,
             std::optional<std::uint64_t> display = std::nullopt);
  // Stops any capture and cancels any start that has not finished.
  void stop();

  std::function<void(Bytes)> onFrame;
  std::function<void(std::string)> onError;
  // The display's size in points: once per successful start, and again whenever the display
  // changes size while streaming (frames then follow at the new size).
  std::function<void(std::int64_t width, std::int64_t height)> onSize;
  // The display streamed, as it is: before `onSize` at each start and whenever it changes.
  std::function<void(const CaptureDisplay&)> onDisplay;

 private:
  class CaptureSide;

  void startSucceeded(std::int64_t generation, const CaptureDisplay& display);
  void displayChanged(std::int64_t generation, const CaptureDisplay& display, bool resized);
  void streamEnded(std::int64_t generation, const std::string& description);
  void report(const std::string& message);
  void stopOnCaptureQueue(std::int64_t generation);

  boost::asio::io_context& queue_;
  // Declared before `capture_` so that the streams and services go first, while the queue they
  // were created on still exists.
  std::unique_ptr<SerialQueue> captureQueue_;  // made by the first start
  std::unique_ptr<CaptureSide> capture_;
  // The running stream, named by the generation of the start that made it.
  std::optional<std::int64_t> stream_;
  std::int64_t generation_ = 0;
};

}  // namespace vorlane
