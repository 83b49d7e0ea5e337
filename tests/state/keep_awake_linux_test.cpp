// The real power assertions: logind's inhibitor against python3-dbusmock's logind template on a
// private bus.
#include "platform/linux/power/keep_awake_linux.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "child_process.hpp"
#include "platform/linux/display/no_display_system.hpp"
#include "scoped_env.hpp"
#include "state/local_texts.hpp"

namespace vorlane {
namespace {

using test::ScopedEnv;
using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// What the mock logind lists, or none when it cannot be asked.
std::optional<std::vector<Inhibitor>> listInhibitors(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return std::nullopt;
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  std::optional<std::vector<Inhibitor>> result;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_start(bus) >= 0 &&
      sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply,
                         "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
    result.emplace();
    const char *what, *who, *why, *mode;
    std::uint32_t uid, pid;
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
      result->emplace_back(what, who, why, mode);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return result;
}

constexpr const char* kPython = "/usr/bin/python3";

TEST(LinuxPowerAssertions, LogindInhibitorIsHeldUntilReleased) {
  if (!test::haveProgram("/usr/bin/dbus-daemon") || !test::haveProgram(kPython) ||
      std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
    GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";

  test::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
  ASSERT_TRUE(daemon.started());
  std::string address = daemon.readLine();
  ASSERT_FALSE(address.empty());
  ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", &address);
  test::ChildProcess logind({kPython, "-m", "dbusmock", "--template", "logind"}, false);
  ASSERT_TRUE(logind.started());
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = listInhibitors(address).has_value();
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(up) << "mock logind did not appear";
  auto before = *listInhibitors(address);

  auto power = platform::makePowerAssertions(platform::makeNoDisplaySystem());
  auto id = power->create(PowerAssertionType::preventUserIdleSystemSleep, texts::keepAwakeReason);
  ASSERT_TRUE(id);
  auto held = *listInhibitors(address);
  ASSERT_EQ(held.size(), before.size() + 1);
  EXPECT_EQ(held.back(),
            Inhibitor("idle:sleep", "Vorlane", "Vorlane keeps the computer awake", "block"));

  power->release(*id);
  bool gone = false;  // the mock notices the closed descriptor on its own loop
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = listInhibitors(address)->size() == before.size();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(LinuxPowerAssertions, RefusedQuicklyWithoutLogind) {
  if (!test::haveProgram("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  test::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
  std::string busWithoutLogind = daemon.readLine();
  ASSERT_FALSE(busWithoutLogind.empty());
  const std::string noBus = "unix:path=/nonexistent/vorlane-test-bus";
  for (const std::string* address : std::vector<const std::string*>{&busWithoutLogind, &noBus}) {
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
    auto start = std::chrono::steady_clock::now();
    auto power = platform::makePowerAssertions(platform::makeNoDisplaySystem());
    EXPECT_FALSE(
        power->create(PowerAssertionType::preventUserIdleSystemSleep, texts::keepAwakeReason))
        << *address;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << *address;
  }
}

}  // namespace
}  // namespace vorlane
