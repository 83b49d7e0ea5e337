#include "platform/linux/x11/desktop_session_linux.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace vorlane {
namespace {

using test::ScopedEnv;

// Whether the tray window may start, and why not, decided before Qt sees the display.
TEST(DesktopSessionTest, ATrayWindowNeedsADisplayThatOpens) {
  VORLANE_START_XVFB(xvfb);
  test::TempDir runtime;
  const std::string runtimeDir = runtime.path().string();
  // A listening socket where a compositor would have its own.
  int wayland = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (runtime.path() / "wayland-7").string();
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(wayland, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* display;
    const char* wayland;
    std::optional<std::string> problem;
  };
  const std::string real = xvfb->display();
  const Case cases[] = {
      {nullptr, nullptr, "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)"},
      {real.c_str(), nullptr, std::nullopt},
      {":9999", nullptr, "cannot open display :9999"},
      {nullptr, "wayland-7", std::nullopt},
      {nullptr, "wayland-8", "cannot reach the Wayland display wayland-8"},
      {real.c_str(), "wayland-8", std::nullopt},  // XWayland-style: X still opens
  };
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", &runtimeDir);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-"));
    std::string display = c.display ? c.display : "", waylandName = c.wayland ? c.wayland : "";
    ScopedEnv d("DISPLAY", c.display ? &display : nullptr);
    ScopedEnv w("WAYLAND_DISPLAY", c.wayland ? &waylandName : nullptr);
    EXPECT_EQ(platform::graphicalSessionProblem(), c.problem);
  }
  // A compositor, but a toolkit without Wayland and no X display: no window.
  std::string waylandName = "wayland-7";
  ScopedEnv d("DISPLAY", nullptr);
  ScopedEnv w("WAYLAND_DISPLAY", &waylandName);
  EXPECT_EQ(platform::graphicalSessionProblem(/*canUseWayland=*/false),
            "no Wayland support in Qt (qt6-wayland) for wayland-7");
  ::close(wayland);
}

TEST(DesktopSessionTest, MissingPermissionsSayWhy) {
  {
    std::string none = ":9999";
    ScopedEnv d("DISPLAY", &none);
    EXPECT_EQ(platform::accessibilityMissingReason(), "No display");
    EXPECT_EQ(platform::screenCaptureMissingReason(), "No display");
  }
  VORLANE_START_XVFB(xvfb);
  std::string display = xvfb->display();
  ScopedEnv d("DISPLAY", &display);
  EXPECT_EQ(platform::accessibilityMissingReason(), "");
  EXPECT_EQ(platform::screenCaptureMissingReason(), "");
}

}  // namespace
}  // namespace vorlane
