// The display half of keep-awake on GNOME and KDE: the desktop's own idle inhibitor, mocked with
// python3-dbusmock on a private session bus.
#include "platform/linux/power/desktop_idle_inhibitor_linux.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "platform/linux/display/no_display_system.hpp"
#include "platform/linux/power/keep_awake_linux.hpp"
#include "scoped_env.hpp"
#include "state/local_texts.hpp"
#include "temp_dir.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

struct Desktop {
  const char* name;
  const char* path;
  const char* inhibitSignature;
  const char* release;
  std::string inhibitCall;  // as the mock logs it
};

// Runs `method` on the mock's control interface; false when the mock cannot be reached.
bool addMethod(const std::string& address, const Desktop& desktop, const char* method,
               const char* in, const char* out, const char* code) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const bool ok =
      sd_bus_start(bus) >= 0 &&
      sd_bus_call_method(bus, desktop.name, desktop.path, "org.freedesktop.DBus.Mock", "AddMethod",
                         &error, nullptr, "sssss", "", method, in, out, code) >= 0;
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return ok;
}

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DesktopIdle : public ::testing::TestWithParam<Desktop> {};

TEST_P(DesktopIdle, TheDisplayIsHeldByTheDesktopUntilReleased) {
  if (!test::haveProgram("/usr/bin/dbus-daemon") ||
      std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
    GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
  const Desktop& desktop = GetParam();
  test::TempDir dir;
  const std::string log = (dir.path() / "calls.log").string();

  test::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
  std::string address = daemon.readLine();
  ASSERT_FALSE(address.empty());
  test::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", &address);
  test::ChildProcess mock(
      {"/usr/bin/python3", "-m", "dbusmock", "-l", log, desktop.name, desktop.path, desktop.name},
      false);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = addMethod(address, desktop, "Inhibit", desktop.inhibitSignature, "u",
                   "ret = dbus.UInt32(7)");
    if (!up) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(up) << "the mock did not appear";
  ASSERT_TRUE(addMethod(address, desktop, desktop.release, "u", "", ""));

  // Through the power assertions, as keep-awake asks: a display system that holds nothing
  // itself still has its display held by the desktop.
  auto power = platform::makePowerAssertions(platform::makeNoDisplaySystem());
  auto id = power->create(PowerAssertionType::preventUserIdleDisplaySleep, texts::keepAwakeReason);
  ASSERT_TRUE(id);
  EXPECT_NE(read(log).find(desktop.inhibitCall), std::string::npos) << read(log);
  EXPECT_EQ(read(log).find(desktop.release), std::string::npos);
  power->release(*id);
  EXPECT_NE(read(log).find(std::string(desktop.release) + " 7"), std::string::npos) << read(log);
}

INSTANTIATE_TEST_SUITE_P(
    GnomeAndKde, DesktopIdle,
    ::testing::Values(
        // GNOME: the idle flag (8), no window.
        Desktop{"org.gnome.SessionManager", "/org/gnome/SessionManager", "susu", "Uninhibit",
                "Inhibit \"Vorlane\" 0 \"Vorlane keeps the computer awake\" 8"},
        Desktop{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "ss", "UnInhibit",
                "Inhibit \"Vorlane\" \"Vorlane keeps the computer awake\""}),
    [](const auto& info) {
      return std::string(info.param.name).find("gnome") != std::string::npos ? "Gnome"
                                                                             : "ScreenSaver";
    });

TEST(DesktopIdleRefused, WithoutADesktopThatOffersIt) {
  if (!test::haveProgram("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  test::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
  const std::string bare = daemon.readLine();
  ASSERT_FALSE(bare.empty());
  const std::string noBus = "unix:path=/nonexistent/vorlane-test-bus";
  for (const std::string* address : {&bare, &noBus}) {
    test::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", address);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::inhibitDesktopIdle(texts::keepAwakeReason)) << *address;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << *address;
  }
}

}  // namespace
}  // namespace vorlane
