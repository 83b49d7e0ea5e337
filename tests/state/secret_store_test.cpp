// The Secret Service store on a private session bus (see with_session_bus.sh): a real
// gnome-keyring, one without a keyring yet, and a Secret Service that never answers.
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

// Every keyring dialog the Secret Service is asked to open, seen on the bus. A dialog that the
// agent's short wait closes again is one the user cannot finish.
class PromptWatch {
 public:
  PromptWatch()
      : monitor_({"dbus-monitor", "--session",
                  "type='method_call',interface='org.freedesktop.Secret.Prompt'",
                  "type='signal',path='/vorlane/marker'"},
                 true) {
    // A monitor gives up its own name once it is one: from then on it sees every call.
    while (readLine().find("member=NameLost") == std::string::npos) {
    }
  }
  // The dialogs asked for so far: the bus delivers in order, so a marker seen last closes the
  // count.
  int prompts() {
    EXPECT_EQ(std::system("dbus-send --session --type=signal /vorlane/marker vorlane.Test.Marker"),
              0);
    int count = 0;
    for (std::string line = readLine(); line.find("/vorlane/marker") == std::string::npos;
         line = readLine())
      if (line.find("member=Prompt") != std::string::npos) ++count;
    return count;
  }

 private:
  std::string readLine() { return monitor_.readLine(); }
  test::ChildProcess monitor_;
};

TEST(SecretServiceStore, WithoutAnUnlockedKeyringNoDialogOpensAndTheFileKeepsTheToken) {
  if (busMode() != "nokeyring") GTEST_SKIP() << "runs under with_session_bus.sh nokeyring";
  ASSERT_TRUE(platform::secretServiceAvailable());
  PromptWatch watch;
  auto dir = platform::agentConfigDirectory();
  auto file = platform::makeFileCredentialStore(dir);
  ASSERT_TRUE(file->write("token", "left-in-a-file"));

  // Every start reads the token, and a regenerated one is written.
  for (int start = 0; start < 2; ++start)
    EXPECT_EQ(platform::makeCredentialStore({})->read("token"), "left-in-a-file");
  auto store = platform::makeCredentialStore({});
  ASSERT_TRUE(store->write("token", "regenerated"));
  EXPECT_EQ(file->read("token"), "regenerated");
  EXPECT_EQ(store->read("token"), "regenerated");
  EXPECT_EQ(watch.prompts(), 0);
}

TEST(SecretServiceStore, ALockedKeyringIsNeitherReadNorWrittenAndAsksForNothing) {
  if (busMode() != "keyring") GTEST_SKIP() << "runs under with_session_bus.sh keyring";
  auto keyring = platform::makeSecretServiceCredentialStore();
  ASSERT_TRUE(keyring->write("token", "held-while-unlocked"));
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null"),
            0);
  PromptWatch watch;
  EXPECT_FALSE(keyring->read("token"));
  EXPECT_FALSE(keyring->write("token", "new"));
  EXPECT_EQ(watch.prompts(), 0);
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
