#pragma once

// A fixture: a headless sway with one fullscreen test window of a known colour, and
// $WAYLAND_DISPLAY naming it for the code under test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sway.hpp"
#include "wayland_window.hpp"

namespace vorlane::test {

class SwayDesktop : public ::testing::Test {
 protected:
  // Skips where sway is not installed; check IsSkipped() after it.
  void startDesktop(std::uint32_t rgb) {
    std::string why;
    sway_ = Sway::start(1920, 1080, why);
    if (!sway_) {
      if (why == "sway is not installed") GTEST_SKIP() << why;
      FAIL() << why;
    }
    setenv("WAYLAND_DISPLAY", sway_->socket().c_str(), 1);
    window_ = WaylandWindow::open(sway_->socket(), rgb);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    window_.reset();
    unsetenv("WAYLAND_DISPLAY");
  }

  std::unique_ptr<Sway> sway_;
  std::unique_ptr<WaylandWindow> window_;
};

}  // namespace vorlane::test
