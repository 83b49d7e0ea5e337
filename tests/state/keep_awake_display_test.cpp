// XScreenSaverSuspend on a private Xvfb, including a display that goes away while it is held.
// On its own so the sanitizer suppressions for a lost X connection cover nothing else.
#include <gtest/gtest.h>

#include "platform/linux/power/keep_awake_linux.hpp"
#include "platform/linux/x11/x11_display_system.hpp"
#include "scoped_env.hpp"
#include "state/local_texts.hpp"
#include "xvfb.hpp"

namespace vorlane {
namespace {

using test::ScopedEnv;

TEST(LinuxPowerAssertions, DisplaySleepNeedsADisplay) {
  {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    auto power = platform::makePowerAssertions(platform::makeX11DisplaySystem());
    EXPECT_FALSE(
        power->create(PowerAssertionType::preventUserIdleDisplaySleep, texts::keepAwakeReason));
  }
  VORLANE_START_XVFB(xvfb, 640, 480);
  ScopedEnv display("DISPLAY", &xvfb->display());
  auto power = platform::makePowerAssertions(platform::makeX11DisplaySystem());
  auto first =
      power->create(PowerAssertionType::preventUserIdleDisplaySleep, texts::keepAwakeReason);
  auto second =
      power->create(PowerAssertionType::preventUserIdleDisplaySleep, texts::keepAwakeReason);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  power->release(*first);
  xvfb->kill();
  power->release(*second);  // a display that went away is released without harm
  power->release(12345);    // and an unknown id is ignored
}

}  // namespace
}  // namespace vorlane
