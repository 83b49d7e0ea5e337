// The display system the agent chooses from its environment, and the line it logs about it,
// where no display answers: the agent must still get a system that refuses everything.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/display/choose_display_system.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace vorlane {
namespace {

using test::ScopedEnv;

TEST(DisplayChoice, WithoutAReachableDisplayTheReasonSaysWhyAndEverythingIsRefused) {
  test::TempDir runtime;  // holds no compositor socket
  const std::string runtimeDir = runtime.path().string();
  ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", &runtimeDir);
  const std::string noServer = ":987654";
  const std::string noCompositor = "vorlane-no-compositor";
  struct Case {
    const std::string* wayland;
    const std::string* display;
    std::string reason;
  };
  const Case cases[] = {
      {nullptr, nullptr, "no display for screen and input ($DISPLAY is not set)"},
      {nullptr, &noServer, "screen and input on X display :987654"},
      {&noCompositor, &noServer,
       "screen and input on X display :987654 (Wayland compositor vorlane-no-compositor cannot "
       "be reached)"},
      {&noCompositor, nullptr,
       "no display for screen and input ($DISPLAY is not set) (Wayland compositor "
       "vorlane-no-compositor cannot be reached)"},
  };
  for (const Case& c : cases) {
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    ScopedEnv display("DISPLAY", c.display);
    auto choice = platform::chooseDisplaySystem();
    EXPECT_EQ(choice.reason, c.reason);
    ASSERT_TRUE(choice.system) << c.reason;
    EXPECT_FALSE(choice.system->inputAllowed()()) << c.reason;
    EXPECT_FALSE(choice.system->captureAllowed()()) << c.reason;
    EXPECT_FALSE(choice.system->keepDisplayOn()) << c.reason;
  }
}

}  // namespace
}  // namespace vorlane
