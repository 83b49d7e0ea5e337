#pragma once

// A capture service and an encoder the test steers: displays and failures are set up front,
// every stream is recorded with its configuration, samples and stop notices are delivered on
// the streamer's capture queue, and starts or encodings can be held at a gate.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screen/capture_service.hpp"
#include "screen/jpeg_encoder.hpp"

namespace vorlane::test {

// Holds whoever passes until it is opened; tells the test who has arrived.
class Gate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool waitForArrivals(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int arrived_ = 0;
};

struct FakeStreamRecord {
  CaptureDisplay display;
  StreamConfiguration configuration;
  CaptureHandlers handlers;
  boost::asio::io_context* queue = nullptr;
  std::atomic<bool> stopped{false};

  // As the system would: on the capture queue, and never once the stream is stopped.
  void deliver(const CaptureSample& sample) {
    boost::asio::post(*queue, [this, sample] {
      if (!stopped) handlers.onSample(sample);
    });
  }
  void changeDisplay(const CaptureDisplay& changed) {
    boost::asio::post(*queue, [this, changed] {
      if (!stopped) handlers.onDisplayChange(changed);
    });
  }
  void endBySystem(const std::string& description) {
    boost::asio::post(*queue, [this, description] {
      if (!stopped) handlers.onStop(description);
    });
  }
};

struct FakeCapture {
  DisplayList displays;
  std::optional<std::string> displaysFailure;  // displays() throws this description
  std::optional<std::string> startFailure;     // startStream() throws this description
  Gate startGate;                              // held inside startStream()
  std::optional<std::string> endNextStream;    // the next stream is ended by the system at once

  std::mutex mutex;
  std::vector<std::shared_ptr<FakeStreamRecord>> streams;

  std::shared_ptr<FakeStreamRecord> stream(std::size_t index) {
    std::lock_guard lock(mutex);
    return index < streams.size() ? streams[index] : nullptr;
  }
  std::size_t streamCount() {
    std::lock_guard lock(mutex);
    return streams.size();
  }
};

class FakeCaptureService final : public CaptureService {
 public:
  explicit FakeCaptureService(std::shared_ptr<FakeCapture> state) : state_(std::move(state)) {}

  DisplayList displays() override {
    if (state_->displaysFailure) throw CaptureError("Fake", 7, *state_->displaysFailure);
    return state_->displays;
  }

  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                             const StreamConfiguration& configuration,
                                             boost::asio::io_context& deliveryQueue,
                                             CaptureHandlers handlers) override {
    state_->startGate.pass();
    if (state_->startFailure) throw CaptureError("Fake", 8, *state_->startFailure);
    auto record = std::make_shared<FakeStreamRecord>();
    record->display = display;
    record->configuration = configuration;
    record->handlers = std::move(handlers);
    record->queue = &deliveryQueue;
    {
      std::lock_guard lock(state_->mutex);
      state_->streams.push_back(record);
    }
    if (state_->endNextStream) {
      record->endBySystem(*state_->endNextStream);
      state_->endNextStream.reset();
    }
    return std::make_unique<Stream>(record);
  }

 private:
  class Stream final : public CaptureStream {
   public:
    explicit Stream(std::shared_ptr<FakeStreamRecord> record) : record_(std::move(record)) {}
    ~Stream() override { stop(); }
    void stop() override { record_->stopped = true; }

   private:
    std::shared_ptr<FakeStreamRecord> record_;
  };

  std::shared_ptr<FakeCapture> state_;
};

// Records what it was asked to encode; the "JPEG" is the frame's first pixel byte.
struct FakeEncoding {
  std::atomic<int> failures{0};  // so many encodings fail from now on
  Gate gate;
  std::mutex mutex;
  std::vector<double> qualities;
  std::vector<std::int64_t> widths;
};

class FakeJpegEncoder final : public JpegEncoder {
 public:
  explicit FakeJpegEncoder(std::shared_ptr<FakeEncoding> state) : state_(std::move(state)) {}
  std::optional<Bytes> encode(const FrameImage& frame, double quality) override {
    state_->gate.pass();
    {
      std::lock_guard lock(state_->mutex);
      state_->qualities.push_back(quality);
      state_->widths.push_back(frame.width);
    }
    if (state_->failures > 0) {
      --state_->failures;
      return std::nullopt;
    }
    return Bytes{frame.pixels[0]};
  }

 private:
  std::shared_ptr<FakeEncoding> state_;
};

}  // namespace vorlane::test
