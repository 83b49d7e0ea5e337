// The X11 permission answers on a real display, and opening a URL without a shell.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/display/permissions_linux.hpp"
#include "platform/linux/x11/x11_display_system.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace vorlane {
namespace {

using test::ScopedEnv;

TEST(X11Permissions, GrantedOnADisplayWithXTest) {
  VORLANE_START_XVFB(xvfb, 640, 480);
  ScopedEnv display("DISPLAY", &xvfb->display());
  auto service = platform::makePermissionService(*platform::makeX11DisplaySystem());
  EXPECT_TRUE(service->accessibilityTrusted());
  EXPECT_TRUE(service->screenCaptureAllowed());
  EXPECT_TRUE(service->requestScreenRecording());
}

TEST(X11Permissions, NoDisplayMeansNo) {
  ScopedEnv display("DISPLAY", nullptr);
  auto service = platform::makePermissionService(*platform::makeX11DisplaySystem());
  EXPECT_FALSE(service->accessibilityTrusted());
  EXPECT_FALSE(service->screenCaptureAllowed());
  const std::string unreachableDisplay = ":987654";
  ScopedEnv unreachable("DISPLAY", &unreachableDisplay);
  EXPECT_FALSE(service->screenCaptureAllowed());
}

TEST(OpenUrl, StartsTheProgramWithTheUrlAsOneArgumentAndReapsIt) {
  test::TempDir tmp;
  auto script = tmp.path() / "record-args";
  auto out = tmp.path() / "args";
  test::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out.string() + "'\n");
  chmod(script.c_str(), 0755);
  // Shell metacharacters reach the program as text.
  const std::string url =
      "https://example.org/a b;$(touch " + (tmp.path() / "owned").string() + ")";
  ASSERT_TRUE(platform::spawnDetached(script.c_str(), url));
  for (int i = 0; i < 200 && test::readFile(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::readFile(out), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "owned"));

  // The reaper thread leaves no zombie child behind.
  bool zombie = true;
  for (int i = 0; i < 200 && zombie; ++i) {
    siginfo_t info{};
    zombie = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    if (zombie) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(zombie);
}

TEST(OpenUrl, MissingProgramStartsNothing) {
  EXPECT_FALSE(platform::spawnDetached("vorlane-no-such-opener", "https://example.org"));
}

}  // namespace
}  // namespace vorlane
