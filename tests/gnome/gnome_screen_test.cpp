// Capture from a real GNOME compositor: headless mutter with a window of a known colour, frames
// over PipeWire.
#include "platform/linux/gnome/gnome_capture_service.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "mutter_desktop.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

struct Pixel {
  int r, g, b;
};

struct Received {
  int complete = 0;
  int idle = 0;
  std::int64_t width = 0, height = 0;
  Pixel centre{};
  std::optional<std::vector<RowSpan>> changedRows;
  std::optional<std::string> stopped;
};

class GnomeScreen : public test::MutterDesktop {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop(0x3366cc)); }
  void TearDown() override {
    stream_.reset();
    MutterDesktop::TearDown();
  }

  void start(std::int64_t width, std::int64_t height) {
    auto list = service_.displays();
    ASSERT_EQ(list.displays.size(), 1u);
    StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.minimumFrameInterval = 1s / 30;
    configuration.showsCursor = true;
    CaptureHandlers handlers;
    handlers.onSample = [this](const CaptureSample& sample) {
      if (sample.status != FrameStatus::complete) {
        ++received_.idle;
        return;
      }
      ASSERT_TRUE(sample.image);
      const FrameImage& image = *sample.image;
      ++received_.complete;
      received_.width = image.width;
      received_.height = image.height;
      received_.changedRows = image.changedRows;
      const std::uint8_t* p =
          image.pixels + (image.height / 2) * image.stride + (image.width / 2) * 4;
      received_.centre = {p[2], p[1], p[0]};
    };
    handlers.onStop = [this](const std::string& why) { received_.stopped = why; };
    stream_ = service_.startStream(list.displays[0], configuration, queue_, std::move(handlers));
  }

  void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      queue_.restart();
      queue_.run_for(20ms);
    }
  }

  // Waits for a quiet spell of the stream, however slow the machine; returns the frames so far.
  int settle() {
    int settled = received_.complete;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
      runUntil([] { return false; }, 500ms);
      if (received_.complete == settled) break;
      settled = received_.complete;
    }
    return settled;
  }

  platform::GnomeCaptureService service_;
  boost::asio::io_context queue_;
  std::unique_ptr<CaptureStream> stream_;
  Received received_;
};

TEST_F(GnomeScreen, ThePrimaryMonitorIsTheMainDisplay) {
  auto list = service_.displays();
  ASSERT_EQ(list.displays.size(), 1u);
  EXPECT_EQ(list.displays[0].width, 1920);
  EXPECT_EQ(list.displays[0].height, 1080);
  EXPECT_EQ(list.mainDisplayId, list.displays[0].id);
}

TEST_F(GnomeScreen, FramesShowTheWindowAtTheConfiguredSizeAndOnlyWhenItChanges) {
  ASSERT_NO_FATAL_FAILURE(start(1280, 720));
  runUntil([&] { return received_.complete >= 1 && received_.centre.b > 0x80; }, 10s);
  ASSERT_GE(received_.complete, 1);
  EXPECT_EQ(received_.width, 1280);
  EXPECT_EQ(received_.height, 720);
  EXPECT_NEAR(received_.centre.r, 0x33, 2);
  EXPECT_NEAR(received_.centre.g, 0x66, 2);
  EXPECT_NEAR(received_.centre.b, 0xcc, 2);

  // A still screen gives idle samples only.
  const int settled = settle();
  const int idleBefore = received_.idle;
  runUntil([] { return false; }, 1s);
  EXPECT_EQ(received_.complete, settled);
  EXPECT_GE(received_.idle - idleBefore, 5);

  ASSERT_TRUE(window_->paint(0xcc3300));
  runUntil([&] { return received_.complete > settled && received_.centre.r > 0x80; }, 10s);
  EXPECT_GT(received_.complete, settled);
  EXPECT_NEAR(received_.centre.r, 0xcc, 2);
  EXPECT_NEAR(received_.centre.g, 0x33, 2);
  EXPECT_NEAR(received_.centre.b, 0x00, 2);
  // The whole window changed, so every row did: the frame says which rows, all of them here.
  ASSERT_TRUE(received_.changedRows);
  ASSERT_FALSE(received_.changedRows->empty());
  EXPECT_EQ(received_.changedRows->front().top, 0);
  EXPECT_EQ(received_.changedRows->back().bottom, 720);
  EXPECT_FALSE(received_.stopped);
}

TEST_F(GnomeScreen, FullSizeFramesKeepTheMonitorsPixels) {
  ASSERT_NO_FATAL_FAILURE(start(1920, 1080));
  runUntil([&] { return received_.complete >= 1 && received_.centre.b > 0x80; }, 10s);
  ASSERT_GE(received_.complete, 1);
  EXPECT_EQ(received_.width, 1920);
  EXPECT_EQ(received_.centre.b, 0xcc);
}

TEST_F(GnomeScreen, MutterThatGoesAwayEndsTheStream) {
  ASSERT_NO_FATAL_FAILURE(start(1280, 720));
  runUntil([&] { return received_.complete >= 1; }, 10s);
  ASSERT_GE(received_.complete, 1);
  window_.reset();
  mutter_->killMutter();
  runUntil([&] { return received_.stopped.has_value(); }, 10s);
  ASSERT_TRUE(received_.stopped);
  EXPECT_EQ(*received_.stopped, "The connection to the compositor was lost");
  // Nothing arrives after the stop, and a new stream is refused.
  const int samples = received_.complete + received_.idle;
  runUntil([] { return false; }, 200ms);
  EXPECT_EQ(received_.complete + received_.idle, samples);
  EXPECT_THROW(service_.startStream({1, 1920, 1080}, {}, queue_, {}), CaptureError);
}

}  // namespace
}  // namespace vorlane
