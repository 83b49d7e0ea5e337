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
  expectFullSizeFramesKeepThePixels();
}

TEST_F(GnomeScreen, MutterThatGoesAwayEndsTheStream) {
  expectTheStreamEndsWithTheCompositor([&] { mutter_->killMutter(); });
}

}  // namespace
}  // namespace vorlane
