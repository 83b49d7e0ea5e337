// The Secret Service store on a private session bus (see with_session_bus.sh): a real
// gnome-keyring, and a Secret Service that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "child_process.hpp"
#include "platform/linux/session/config_files_linux.hpp"
#include "platform/linux/session/credential_store_linux.hpp"

namespace vorlane {
namespace {

std::string_view busMode() {
  const char* mode = std::getenv("VORLANE_TEST_BUS_MODE");
  return mode ? mode : "";
}

TEST(SecretServiceStore, RoundTripInGnomeKeyring) {
  if (busMode() != "keyring") GTEST_SKIP() << "runs under with_session_bus.sh keyring";
  ASSERT_TRUE(platform::secretServiceAvailable());
  auto store = platform::makeSecretServiceCredentialStore();
  EXPECT_FALSE(store->read("token"));
  ASSERT_TRUE(store->write("token", "first-secret-value"));
  EXPECT_EQ(store->read("token"), "first-secret-value");
  ASSERT_TRUE(store->write("token", "second-secret-value"));
  EXPECT_EQ(platform::makeSecretServiceCredentialStore()->read("token"), "second-secret-value");
  store->remove("token");
  EXPECT_FALSE(store->read("token"));
}

TEST(SecretServiceStore, TheAgentsStoreKeepsNoPlainFileWhenTheKeyringWorks) {
  if (busMode() != "keyring") GTEST_SKIP() << "runs under with_session_bus.sh keyring";
  auto dir = platform::agentConfigDirectory();
  auto store = platform::makeCredentialStore({});
  ASSERT_TRUE(store->write("token", "kept-in-the-keyring"));
  EXPECT_FALSE(std::filesystem::exists(dir / "token"));
  EXPECT_EQ(platform::makeCredentialStore({})->read("token"), "kept-in-the-keyring");
}

TEST(SecretServiceStore, AServiceThatNeverAnswersTimesOutAndTheFileIsUsed) {
  if (busMode() != "bare") GTEST_SKIP() << "runs under with_session_bus.sh bare";

  // Owns the Secret Service name, then stops: every call to it hangs.
  test::ChildProcess wedged({"/usr/bin/python3", "-c",
                             "import dbus, os, signal\n"
                             "bus = dbus.SessionBus()\n"
                             "bus.request_name('org.freedesktop.secrets')\n"
                             "print('ready', flush=True)\n"
                             "os.kill(os.getpid(), signal.SIGSTOP)\n"},
                            true);
  ASSERT_EQ(wedged.readLine(), "ready");
  ASSERT_TRUE(platform::secretServiceAvailable());

  auto start = std::chrono::steady_clock::now();
  auto keyring = platform::makeSecretServiceCredentialStore(std::chrono::milliseconds(300));
  EXPECT_FALSE(keyring->read("token"));
  EXPECT_FALSE(keyring->write("token", "value"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

  auto dir = platform::agentConfigDirectory();
  auto store =
      platform::makeFallbackCredentialStore(keyring, platform::makeFileCredentialStore(dir));
  ASSERT_TRUE(store->write("token", "in-the-file-instead"));
  EXPECT_EQ(store->read("token"), "in-the-file-instead");
  EXPECT_TRUE(std::filesystem::exists(dir / "token"));
}

}  // namespace
}  // namespace vorlane
