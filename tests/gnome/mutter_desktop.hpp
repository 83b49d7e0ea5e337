#pragma once

// A fixture: headless mutter with one fullscreen test window of a known colour.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "headless_mutter.hpp"
#include "wayland_window.hpp"

namespace vorlane::test {

class MutterDesktop : public ::testing::Test {
 protected:
  // Skips where the GNOME packages are missing; check IsSkipped() after it.
  void startDesktop(std::uint32_t rgb) {
    std::string why;
    bool missing = false;
    mutter_ = HeadlessMutter::start(why, missing);
    if (!mutter_) {
      if (missing) GTEST_SKIP() << why;
      FAIL() << why;
    }
    window_ = WaylandWindow::open(mutter_->socket(), rgb);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    window_.reset();
    mutter_.reset();
  }

  std::unique_ptr<HeadlessMutter> mutter_;
  std::unique_ptr<WaylandWindow> window_;
};

}  // namespace vorlane::test
