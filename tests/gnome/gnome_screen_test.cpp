// Capture from a real GNOME compositor: headless mutter with a window of a known colour, frames
// over PipeWire.
#include "platform/linux/gnome/gnome_capture_service.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "capture_recording.hpp"
#include "mutter_desktop.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

class GnomeScreen : public test::CaptureOn<test::MutterDesktop, platform::GnomeCaptureService> {};

TEST_F(GnomeScreen, ThePrimaryMonitorIsTheMainDisplay) {
  expectOneMainDisplay();
}

TEST_F(GnomeScreen, FramesShowTheWindowAtTheConfiguredSizeAndOnlyWhenItChanges) {
  test::expectFramesShowTheScreenOnlyWhenItChanges(
      service_, queue_, received_, stream_, [&](std::uint32_t rgb) { return window_->paint(rgb); });
  // The whole window changed, so every row did: the frame says which rows, all of them here.
  ASSERT_TRUE(received_.changedRows);
  ASSERT_FALSE(received_.changedRows->empty());
  EXPECT_EQ(received_.changedRows->front().top, 0);
  EXPECT_EQ(received_.changedRows->back().bottom, 720);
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
