// Capture from a real compositor: headless sway with a window of a known colour.
#include "platform/linux/wayland/wayland_capture_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <chrono>

#include "capture_recording.hpp"
#include "sway_desktop.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

class WaylandScreen : public test::CaptureOn<test::SwayDesktop, platform::WaylandCaptureService> {};

TEST_F(WaylandScreen, TheOutputIsTheMainDisplay) {
  expectOneMainDisplay();
}

TEST_F(WaylandScreen, FramesShowTheWindowAtTheConfiguredSizeAndOnlyWhenItChanges) {
  test::expectFramesShowTheScreenOnlyWhenItChanges(
      service_, queue_, received_, stream_, [&](std::uint32_t rgb) { return window_->paint(rgb); });
}

TEST_F(WaylandScreen, FullSizeFramesArePassedOnAsCopied) {
  ASSERT_NO_FATAL_FAILURE(start(1920, 1080));
  runUntil([&] { return received_.complete >= 1 && received_.centre.b > 0x80; }, 10s);
  ASSERT_GE(received_.complete, 1);
  EXPECT_EQ(received_.width, 1920);
  EXPECT_EQ(received_.centre.b, 0xcc);
}

TEST_F(WaylandScreen, ACompositorThatGoesAwayEndsTheStream) {
  ASSERT_NO_FATAL_FAILURE(start(1280, 720));
  runUntil([&] { return received_.complete >= 1; }, 10s);
  ASSERT_GE(received_.complete, 1);
  window_.reset();
  sway_->kill();
  runUntil([&] { return received_.stopped.has_value(); }, 10s);
  ASSERT_TRUE(received_.stopped);
  EXPECT_FALSE(received_.stopped->empty());
  // Nothing arrives after the stop.
  const int samples = received_.complete + received_.idle;
  runUntil([] { return false; }, 200ms);
  EXPECT_EQ(received_.complete + received_.idle, samples);
  EXPECT_THROW(service_.startStream({1, 1920, 1080}, {}, queue_, {}), CaptureError);
}

}  // namespace
}  // namespace vorlane
