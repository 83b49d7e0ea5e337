#pragma once

// Captures the main display and hands each complete frame to its owner as a JPEG image.
// `start`, `stop` and every callback run on the server queue given at creation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorlane/bytes.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class ScreenStreamer : public std::enable_shared_from_this<ScreenStreamer> {
 public:
  explicit ScreenStreamer(boost::asio::io_context& queue);

  // Limits its arguments and (re)starts capture asynchronously; returns at once.
  void start(std::int64_t fps, std::int64_t maxWidth, double quality);
  // Stops any capture and cancels any start that has not finished.
  void stop();

  std::function<void(Bytes)> onFrame;
  std::function<void(std::string)> onError;
  std::function<void(std::int64_t width, std::int64_t height)> onSize;

 private:
  boost::asio::io_context& queue_;
};

}  // namespace vorlane
