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
  expectFullSizeFramesKeepThePixels();
}

TEST_F(WaylandScreen, ACompositorThatGoesAwayEndsTheStream) {
  expectTheStreamEndsWithTheCompositor([&] { sway_->kill(); });
}

}  // namespace
}  // namespace vorlane
