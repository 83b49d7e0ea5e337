#include "screen/screen_streamer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include "fake_capture_service.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;
using test::FakeCapture;
using test::FakeCaptureService;
using test::FakeEncoding;
using test::FakeJpegEncoder;

// The test thread plays the server queue: it calls the streamer and runs the queue in turns.
class ScreenStreamerTest : public ::testing::Test {
 protected:
  ScreenStreamerTest() {
    capture->displays.displays = {{7, 1440, 900}};
    capture->displays.mainDisplayId = 7;
  }

  std::shared_ptr<ScreenStreamer> makeStreamer() {
    auto streamer =
        std::make_shared<ScreenStreamer>(queue, std::make_unique<FakeCaptureService>(capture),
                                         std::make_unique<FakeJpegEncoder>(encoding));
    observe(*streamer);
    return streamer;
  }

  void observe(ScreenStreamer& streamer) {
    streamer.onFrame = [this](Bytes jpeg) { frames.push_back(std::move(jpeg)); };
    streamer.onError = [this](std::string message) { errors.push_back(std::move(message)); };
    streamer.onSize = [this](std::int64_t width, std::int64_t height) {
      sizes.emplace_back(width, height);
    };
  }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue.run_for(2ms);
    }
    return true;
  }

  // Starts a stream and waits until it runs.
  std::shared_ptr<test::FakeStreamRecord> startStreaming(ScreenStreamer& streamer,
                                                         std::int64_t fps = 10,
                                                         std::int64_t maxWidth = 1280,
                                                         double quality = 0.5) {
    const std::size_t before = sizes.size();
    streamer.start(fps, maxWidth, quality);
    if (!runUntil([&] { return sizes.size() > before; })) return nullptr;
    return capture->stream(capture->streamCount() - 1);
  }

  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4 * 4 * 4, 0x5a);
  CaptureSample sample(FrameStatus status = FrameStatus::complete, bool withImage = true) {
    CaptureSample s;
    s.status = status;
    if (withImage) s.image = FrameImage{pixels.data(), 4, 4, 16, std::nullopt};
    return s;
  }

  boost::asio::io_context queue;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
      boost::asio::make_work_guard(queue);
  std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
  std::shared_ptr<FakeEncoding> encoding = std::make_shared<FakeEncoding>();
  std::vector<Bytes> frames;
  std::vector<std::string> errors;
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
};

TEST_F(ScreenStreamerTest, LimitsFpsWidthAndQuality) {
  struct Case {
    std::int64_t fps, maxWidth;
    double quality;
    std::chrono::nanoseconds interval;
    std::int64_t width, height;
    double usedQuality;
  };
  const Case cases[] = {
      {0, 100, 2.0, 1s, 320, 180, 0.95},
      {60, 5000, 0.0, std::chrono::nanoseconds(1s) / 30, 3840, 2160, 0.1},
      {-3, -1, -0.5, 1s, 320, 180, 0.1},
      {15, 1280, 0.6, std::chrono::nanoseconds(1s) / 15, 1280, 720, 0.6},
  };
  capture->displays.displays = {{7, 2560, 1440}};
  auto streamer = makeStreamer();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.maxWidth << " wide, q " << c.quality);
    auto stream = startStreaming(*streamer, c.fps, c.maxWidth, c.quality);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->configuration.minimumFrameInterval, c.interval);
    EXPECT_EQ(stream->configuration.width, c.width);
    EXPECT_EQ(stream->configuration.height, c.height);
    const std::size_t before = frames.size();
    stream->deliver(sample());
    ASSERT_TRUE(runUntil([&] { return frames.size() > before; }));
    std::lock_guard lock(encoding->mutex);
    EXPECT_DOUBLE_EQ(encoding->qualities.back(), c.usedQuality);
  }
}

TEST_F(ScreenStreamerTest, StreamSizeFollowsDisplayAndMaxWidth) {
  struct Case {
    std::int64_t displayWidth, displayHeight, maxWidth, width, height;
  };
  const Case cases[] = {
      {1512, 982, 1280, 1280, 830},   // 831.3 rows, made even
      {1512, 982, 3840, 3024, 1964},  // scale stops at 2
      {1440, 900, 1920, 1920, 1200}, {1920, 1080, 1280, 1280, 720},
      {1365, 767, 1920, 1920, 1078},  // odd display: 1078.9 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.displayWidth << "x" << c.displayHeight << " at " << c.maxWidth);
    capture->displays.displays = {{7, c.displayWidth, c.displayHeight}};
    auto streamer = makeStreamer();
    sizes.clear();
    auto stream = startStreaming(*streamer, 10, c.maxWidth);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->configuration.width, c.width);
    EXPECT_EQ(stream->configuration.height, c.height);
    EXPECT_EQ(stream->configuration.pixelFormat, PixelFormat::bgra);
    EXPECT_TRUE(stream->configuration.showsCursor);
    EXPECT_EQ(stream->configuration.queueDepth, 3);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(c.displayWidth, c.displayHeight));
  }
}

TEST_F(ScreenStreamerTest, StreamIsNeverLargerThanTheDisplaysPixels) {
  struct Case {
    std::int64_t width, height, pixelWidth, maxWidth, streamWidth, streamHeight;
  };
  const Case cases[] = {
      {1920, 1080, 1920, 3840, 1920, 1080},  // points are pixels: no enlarging
      {1920, 1080, 1920, 1280, 1280, 720},
      {1512, 982, 3024, 3840, 3024, 1964},  // two pixels a point: up to the pixels
      {1512, 982, 2268, 3840, 2268, 1472},  // 1.5 pixels a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " points, " << c.pixelWidth << " pixels, at " << c.maxWidth);
    capture->displays.displays = {{7, c.width, c.height, c.pixelWidth}};
    auto streamer = makeStreamer();
    sizes.clear();
    auto stream = startStreaming(*streamer, 10, c.maxWidth);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->configuration.width, c.streamWidth);
    EXPECT_EQ(stream->configuration.height, c.streamHeight);
    EXPECT_EQ(sizes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.width, c.height}}));
  }
}

TEST_F(ScreenStreamerTest, ADisplayChangeRestartsTheStreamAtTheNewSize) {
  auto streamer = makeStreamer();
  auto first = startStreaming(*streamer, 12, 1280, 0.5);
  ASSERT_NE(first, nullptr);

  // A new mode: a stream configured for it replaces the first, and the new size is reported.
  first->changeDisplay({7, 1920, 1080, 1920});
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 2; }));
  EXPECT_EQ(sizes.back(), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
  EXPECT_TRUE(first->stopped);
  auto second = capture->stream(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->configuration.width, 1280);
  EXPECT_EQ(second->configuration.height, 720);
  EXPECT_EQ(second->configuration.minimumFrameInterval, std::chrono::nanoseconds(1s) / 12);
  second->deliver(sample());
  ASSERT_TRUE(runUntil([&] { return !frames.empty(); }));

  // Moved but not resized: a new stream, no new size.
  second->changeDisplay({7, 1920, 1080, 1920});
  ASSERT_TRUE(runUntil([&] { return capture->streamCount() == 3; }));
  auto third = capture->stream(2);
  third->deliver(sample());
  ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_TRUE(errors.empty());

  // The replacement is the stream that stop() ends.
  streamer->stop();
  EXPECT_TRUE(runUntil([&] { return third->stopped.load(); }));
}

TEST_F(ScreenStreamerTest, ADisplayChangeThatCannotBeFollowedEndsTheStream) {
  auto streamer = makeStreamer();
  auto stream = startStreaming(*streamer);
  ASSERT_NE(stream, nullptr);
  capture->startFailure = "The display is no longer connected";
  stream->changeDisplay({7, 800, 600, 800});
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors,
            std::vector<std::string>{"Screen capture stopped: The display is no longer connected"});
  EXPECT_EQ(sizes.size(), 1u);
  // Idle again: a new start works.
  capture->startFailure.reset();
  EXPECT_NE(startStreaming(*streamer), nullptr);
}

TEST_F(ScreenStreamerTest, ChoosesTheMainDisplayElseTheFirst) {
  struct Case {
    std::vector<CaptureDisplay> displays;
    std::optional<std::uint64_t> main;
    std::int64_t expectedWidth;
  };
  const Case cases[] = {
      {{{1, 1000, 800}, {2, 2000, 1000}}, 2, 2000},
      {{{1, 1000, 800}, {2, 2000, 1000}}, std::nullopt, 1000},
      {{{1, 1000, 800}, {2, 2000, 1000}}, 9, 1000},
  };
  for (const Case& c : cases) {
    capture->displays = {c.displays, c.main};
    auto streamer = makeStreamer();
    sizes.clear();
    ASSERT_NE(startStreaming(*streamer), nullptr);
    EXPECT_EQ(sizes.at(0).first, c.expectedWidth);
  }
}

TEST_F(ScreenStreamerTest, StreamsTheChosenDisplayAndReportsIt) {
  CaptureDisplay second{9, 1280, 1024, 1280, 1024, 1440, 0, "B"};
  capture->displays = {{{7, 1440, 900}, second}, 7};
  auto streamer = makeStreamer();
  std::vector<CaptureDisplay> reported;
  streamer->onDisplay = [&](const CaptureDisplay& display) { reported.push_back(display); };
  streamer->start(10, 1280, 0.5, 9);
  ASSERT_TRUE(runUntil([&] { return !sizes.empty(); }));
  ASSERT_EQ(capture->streamCount(), 1u);
  EXPECT_EQ(capture->stream(0)->display, second);
  EXPECT_EQ(reported, std::vector<CaptureDisplay>{second});
  EXPECT_EQ(sizes.at(0), (std::pair<std::int64_t, std::int64_t>{1280, 1024}));

  // An id no display has: nothing starts.
  streamer->start(10, 1280, 0.5, 4);
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors,
            std::vector<std::string>{"Screen capture failed: The display is no longer connected"});
  EXPECT_EQ(capture->streamCount(), 1u);
}

// When the streamed display is gone the capture names the one left: the main display's stream
// follows it, a chosen display's stream ends.
TEST_F(ScreenStreamerTest, AChosenDisplayThatGoesEndsItsStream) {
  const CaptureDisplay left{7, 1440, 900};
  for (bool chosen : {false, true}) {
    SCOPED_TRACE(chosen);
    capture = std::make_shared<FakeCapture>();
    capture->displays = {{left, {9, 800, 600, 800, 600, 1440, 0, "B"}}, 9};
    errors.clear();
    sizes.clear();
    auto streamer = makeStreamer();
    streamer->start(10, 1280, 0.5, chosen ? std::optional<std::uint64_t>(9) : std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !sizes.empty(); }));
    capture->stream(0)->changeDisplay(left);
    if (chosen) {
      ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
      EXPECT_EQ(errors, std::vector<std::string>{
                            "Screen capture stopped: The display is no longer connected"});
      EXPECT_EQ(capture->streamCount(), 1u);
      EXPECT_TRUE(capture->stream(0)->stopped);
    } else {
      ASSERT_TRUE(runUntil([&] { return sizes.size() == 2; }));
      EXPECT_EQ(sizes.back(), (std::pair<std::int64_t, std::int64_t>{1440, 900}));
      EXPECT_EQ(capture->streamCount(), 2u);
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST_F(ScreenStreamerTest, FailedStartsAreReported) {
  struct Case {
    const char* name;
    std::function<void(FakeCapture&)> setUp;
    const char* message;
  };
  const Case cases[] = {
      {"no display", [](FakeCapture& c) { c.displays = {}; },
       "Screen capture failed: No display found"},
      {"listing fails", [](FakeCapture& c) { c.displaysFailure = "Nobody answers"; },
       "Screen capture failed: Nobody answers"},
      {"stream refused", [](FakeCapture& c) { c.startFailure = "Refused"; },
       "Screen capture failed: Refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture = std::make_shared<FakeCapture>();
    capture->displays.displays = {{7, 1440, 900}};
    c.setUp(*capture);
    auto streamer = makeStreamer();
    errors.clear();
    streamer->start(10, 1280, 0.5);
    ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{c.message});
    EXPECT_TRUE(sizes.empty());
    EXPECT_EQ(capture->streamCount(), 0u);
  }
}

TEST_F(ScreenStreamerTest, WithoutCaptureServiceNoDisplayIsFound) {
  auto streamer = std::make_shared<ScreenStreamer>(queue);
  observe(*streamer);
  streamer->start(10, 1280, 0.5);
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], "Screen capture failed: No display found");
}

TEST_F(ScreenStreamerTest, SecondQuickStartWinsAndTheFirstStreamIsStopped) {
  auto streamer = makeStreamer();
  streamer->start(10, 1280, 0.5);
  streamer->start(20, 1920, 0.5);
  ASSERT_TRUE(runUntil([&] { return !sizes.empty() && capture->streamCount() == 2; }));
  auto first = capture->stream(0);
  auto second = capture->stream(1);
  ASSERT_TRUE(runUntil([&] { return first->stopped.load(); }));
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_EQ(second->configuration.minimumFrameInterval, std::chrono::nanoseconds(1s) / 20);
  EXPECT_FALSE(second->stopped);

  streamer->stop();
  EXPECT_TRUE(runUntil([&] { return second->stopped.load(); }));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenStreamerTest, StopWhileStartPendingStopsTheNewStreamSilently) {
  auto streamer = makeStreamer();
  capture->startGate.close();
  streamer->start(10, 1280, 0.5);
  ASSERT_TRUE(capture->startGate.waitForArrivals(1));
  streamer->stop();
  capture->startGate.open();
  ASSERT_TRUE(runUntil([&] { return capture->streamCount() == 1; }));
  auto stream = capture->stream(0);
  ASSERT_TRUE(runUntil([&] { return stream->stopped.load(); }));
  EXPECT_TRUE(sizes.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenStreamerTest, FailureOfASupersededStartIsStillReported) {
  auto streamer = makeStreamer();
  capture->startFailure = "Refused";
  capture->startGate.close();
  streamer->start(10, 1280, 0.5);
  ASSERT_TRUE(capture->startGate.waitForArrivals(1));
  streamer->stop();
  capture->startGate.open();
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"Screen capture failed: Refused"});
}

TEST_F(ScreenStreamerTest, OnlyCompleteFramesWithAnImageAreEncoded) {
  struct Case {
    const char* name;
    FrameStatus status;
    bool withImage;
    bool encoderFails;
    bool encoded;
  };
  const Case cases[] = {
      {"idle", FrameStatus::idle, true, false, false},
      {"idle without image", FrameStatus::idle, false, false, false},
      {"complete without image", FrameStatus::complete, false, false, false},
      {"encoder fails", FrameStatus::complete, true, true, true},
  };
  auto streamer = makeStreamer();
  auto stream = startStreaming(*streamer);
  ASSERT_NE(stream, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    const std::size_t encodedBefore = encoding->qualities.size();
    encoding->failures = c.encoderFails ? 1 : 0;
    stream->deliver(sample(c.status, c.withImage));
    // A complete frame after it is encoded: the first left `encoding` clear.
    stream->deliver(sample());
    ASSERT_TRUE(runUntil([&] { return !frames.empty(); }));
    std::lock_guard lock(encoding->mutex);
    EXPECT_EQ(encoding->qualities.size() - encodedBefore, c.encoded ? 2u : 1u);
    EXPECT_EQ(frames, std::vector<Bytes>{{0x5a}});
  }
}

TEST_F(ScreenStreamerTest, StreamEndedBySystemIsReportedOnce) {
  auto streamer = makeStreamer();
  auto stream = startStreaming(*streamer);
  ASSERT_NE(stream, nullptr);
  stream->endBySystem("The display went away");
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"Screen capture stopped: The display went away"});

  // The streamer is idle again: a new start works and its stream is the one stop() ends.
  auto next = startStreaming(*streamer);
  ASSERT_NE(next, nullptr);
  streamer->stop();
  EXPECT_TRUE(runUntil([&] { return next->stopped.load(); }));
}

TEST_F(ScreenStreamerTest, EndOfASupersededStreamLeavesTheCurrentOneAlone) {
  auto streamer = makeStreamer();
  // The first stream ends on its own before the streamer gets round to stopping it.
  capture->endNextStream = "Gone";
  streamer->start(10, 1280, 0.5);
  streamer->start(10, 1280, 0.5);
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 1 && capture->streamCount() == 2; }));
  auto current = capture->stream(1);
  current->deliver(sample());
  ASSERT_TRUE(runUntil([&] { return !frames.empty(); }));
  EXPECT_TRUE(errors.empty());

  streamer->stop();
  EXPECT_TRUE(runUntil([&] { return current->stopped.load(); }));
}

TEST_F(ScreenStreamerTest, ReleasedWhileEncodingJoinsWithoutCallingBack) {
  auto streamer = makeStreamer();
  auto stream = startStreaming(*streamer);
  ASSERT_NE(stream, nullptr);
  encoding->gate.close();
  stream->deliver(sample());
  ASSERT_TRUE(encoding->gate.waitForArrivals(1));
  std::thread opener([this] {
    std::this_thread::sleep_for(50ms);
    encoding->gate.open();
  });
  streamer.reset();  // waits for the frame in progress
  opener.join();
  EXPECT_TRUE(stream->stopped);
  queue.run_for(50ms);
  EXPECT_TRUE(frames.empty());
}

TEST_F(ScreenStreamerTest, ReleasedWhileStartPendingStopsTheNewStream) {
  auto streamer = makeStreamer();
  capture->startGate.close();
  streamer->start(10, 1280, 0.5);
  ASSERT_TRUE(capture->startGate.waitForArrivals(1));
  std::thread opener([this] {
    std::this_thread::sleep_for(50ms);
    capture->startGate.open();
  });
  streamer.reset();
  opener.join();
  ASSERT_EQ(capture->streamCount(), 1u);
  EXPECT_TRUE(capture->stream(0)->stopped);
  queue.run_for(50ms);
  EXPECT_TRUE(sizes.empty());
}

}  // namespace
}  // namespace vorlane
