#pragma once

// What a capture stream delivers, recorded for the tests of a capture service: how many samples
// of each kind, and the size, centre pixel and changed rows of the last complete frame. For
// test files (they use GoogleTest).

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/capture_service.hpp"

namespace vorlane::test {

struct Pixel {
  int r, g, b;
};

struct CaptureRecord {
  int complete = 0;
  int idle = 0;
  std::int64_t width = 0, height = 0;
  Pixel centre{};
  std::optional<std::vector<RowSpan>> changedRows;
  std::optional<std::string> stopped;
};

// Starts a stream of the service's only display at `width` x `height`, 30 frames a second with
// the cursor, recording into `record`, which must outlive it.
inline void startRecording(CaptureService& service, boost::asio::io_context& queue,
                           std::int64_t width, std::int64_t height, CaptureRecord& record,
                           std::unique_ptr<CaptureStream>& stream) {
  auto list = service.displays();
  ASSERT_EQ(list.displays.size(), 1u);
  StreamConfiguration configuration;
  configuration.width = width;
  configuration.height = height;
  configuration.minimumFrameInterval = std::chrono::seconds(1) / 30;
  configuration.showsCursor = true;
  CaptureHandlers handlers;
  handlers.onSample = [&record](const CaptureSample& sample) {
    if (sample.status != FrameStatus::complete) {
      ++record.idle;
      return;
    }
    ASSERT_TRUE(sample.image);
    const FrameImage& image = *sample.image;
    ++record.complete;
    // The size sent: at two thirds the encoder scales the frame.
    record.width = image.encodedWidth > 0 ? image.encodedWidth : image.width;
    record.height = image.encodedHeight > 0 ? image.encodedHeight : image.height;
    record.changedRows = image.changedRows;
    const std::uint8_t* p =
        image.pixels + (image.height / 2) * image.stride + (image.width / 2) * 4;
    record.centre = {p[2], p[1], p[0]};
  };
  handlers.onStop = [&record](const std::string& why) { record.stopped = why; };
  stream = service.startStream(list.displays[0], configuration, queue, std::move(handlers));
}

// Runs the queue until `done` holds or `limit` passes.
inline void runUntil(boost::asio::io_context& queue, const std::function<bool()>& done,
                     std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    queue.restart();
    queue.run_for(std::chrono::milliseconds(20));
  }
}

// Runs the queue until a quiet spell of half a second without a complete frame, however slow
// the machine (10 s at most); returns the complete frames so far.
inline int settle(boost::asio::io_context& queue, const CaptureRecord& record) {
  int settled = record.complete;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    runUntil(
        queue, [] { return false; }, std::chrono::milliseconds(500));
    if (record.complete == settled) break;
    settled = record.complete;
  }
  return settled;
}

// A fixture: a `Desktop` fixture (startDesktop, window_) showing 0x3366cc, and a `Service`
// capturing it into `received_`.
template <class Desktop, class Service>
class CaptureOn : public Desktop {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(this->startDesktop(0x3366cc)); }
  void TearDown() override {
    stream_.reset();
    Desktop::TearDown();
  }

  void start(std::int64_t width, std::int64_t height) {
    startRecording(service_, queue_, width, height, received_, stream_);
  }
  void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    test::runUntil(queue_, done, limit);
  }

  // The display list of a desktop with one 1920x1080 output, which is the main display.
  void expectOneMainDisplay() {
    auto list = service_.displays();
    ASSERT_EQ(list.displays.size(), 1u);
    EXPECT_EQ(list.displays[0].width, 1920);
    EXPECT_EQ(list.displays[0].height, 1080);
    EXPECT_EQ(list.mainDisplayId, list.displays[0].id);
  }

  // Frames at the display's own size keep the colour exactly.
  void expectFullSizeFramesKeepThePixels() {
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080));
    runUntil([&] { return received_.complete >= 1 && received_.centre.b > 0x80; }, 10s);
    ASSERT_GE(received_.complete, 1);
    EXPECT_EQ(received_.width, 1920);
    EXPECT_EQ(received_.centre.b, 0xcc);
  }

  // `kill` ends the compositor under a running stream: the stream stops with that text, nothing
  // arrives after it, and a new stream is refused.
  void expectTheStreamEndsWithTheCompositor(const std::function<void()>& kill) {
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(start(1280, 720));
    runUntil([&] { return received_.complete >= 1; }, 10s);
    ASSERT_GE(received_.complete, 1);
    this->window_.reset();
    kill();
    runUntil([&] { return received_.stopped.has_value(); }, 10s);
    ASSERT_TRUE(received_.stopped);
    EXPECT_EQ(*received_.stopped, "The connection to the compositor was lost");
    const int samples = received_.complete + received_.idle;
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(received_.complete + received_.idle, samples);
    EXPECT_THROW(service_.startStream({1, 1920, 1080}, {}, queue_, {}), CaptureError);
  }

  Service service_;
  boost::asio::io_context queue_;
  std::unique_ptr<CaptureStream> stream_;
  CaptureRecord received_;
};

// A stream at 1280x720 of a screen showing 0x3366cc: the colour at the centre, idle samples only
// once the start has settled (the first copy with damage may follow at once), and the change
// after `repaint(0xcc3300)` in a later frame.
inline void expectFramesShowTheScreenOnlyWhenItChanges(
    CaptureService& service, boost::asio::io_context& queue, CaptureRecord& record,
    std::unique_ptr<CaptureStream>& stream, const std::function<bool(std::uint32_t)>& repaint) {
  using namespace std::chrono_literals;
  ASSERT_NO_FATAL_FAILURE(startRecording(service, queue, 1280, 720, record, stream));
  // A slow machine may copy the output once more before the window is on it.
  runUntil(
      queue, [&] { return record.complete >= 1 && record.centre.b > 0x80; }, 10s);
  ASSERT_GE(record.complete, 1);
  EXPECT_EQ(record.width, 1280);
  EXPECT_EQ(record.height, 720);
  EXPECT_NEAR(record.centre.r, 0x33, 2);
  EXPECT_NEAR(record.centre.g, 0x66, 2);
  EXPECT_NEAR(record.centre.b, 0xcc, 2);

  const int settled = settle(queue, record);
  const int idleBefore = record.idle;
  runUntil(
      queue, [] { return false; }, 1s);
  EXPECT_EQ(record.complete, settled);
  EXPECT_GE(record.idle - idleBefore, 5);

  ASSERT_TRUE(repaint(0xcc3300));
  runUntil(
      queue, [&] { return record.complete > settled && record.centre.r > 0x80; }, 10s);
  EXPECT_GT(record.complete, settled);
  EXPECT_NEAR(record.centre.r, 0xcc, 2);
  EXPECT_NEAR(record.centre.g, 0x33, 2);
  EXPECT_NEAR(record.centre.b, 0x00, 2);
  EXPECT_FALSE(record.stopped);
}

}  // namespace vorlane::test
