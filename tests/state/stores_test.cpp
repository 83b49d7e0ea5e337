// The settings and credential stores on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/session/config_files_linux.hpp"
#include "platform/linux/session/credential_store_linux.hpp"
#include "platform/linux/session/settings_store_linux.hpp"
#include "state/token.hpp"
#include "temp_dir.hpp"
#include "terminal/login_shell.hpp"
#include "unprivileged.hpp"

namespace vorlane {
namespace {

using platform::makeFileCredentialStore;
using platform::makeJsonSettingsStore;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsStore, RoundTripKeepsUnknownMembersAndKinds) {
  test::TempDir tmp;
  auto file = tmp.path() / "vorlane" / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  test::writeFile(file, R"({"other":{"kept":[1,2]},"keepAwake":"yes"})");
  {
    auto store = makeJsonSettingsStore(file, {});
    EXPECT_FALSE(store->boolean("keepAwake"));  // a string is not a Bool
    EXPECT_FALSE(store->string("missing"));
    store->setBoolean("keepAwake", true);
    store->setString("name", "d\u00e9j\u00e0 \"vu\"");
  }
  auto store = makeJsonSettingsStore(file, {});
  EXPECT_EQ(store->boolean("keepAwake"), true);
  EXPECT_FALSE(store->string("keepAwake"));
  EXPECT_EQ(store->string("name"), "d\u00e9j\u00e0 \"vu\"");
  EXPECT_NE(test::readFile(file).find(R"("other":{"kept":[1,2]})"), std::string::npos);
  store->remove("name");
  EXPECT_FALSE(makeJsonSettingsStore(file, {})->string("name"));
}

TEST(SettingsStore, WritesReplaceTheFileWholeAndLeaveNoTemporaries) {
  test::TempDir tmp;
  auto dir = tmp.path() / "vorlane";
  auto file = dir / "settings.json";
  auto store = makeJsonSettingsStore(file, {});
  store->setBoolean("keepAwake", false);  // creates the folder and the file
  EXPECT_EQ(modeOf(dir), 0700u);
  std::string before = test::readFile(file);

  // A reader holding the old file keeps seeing all of it: the new one is renamed into place.
  int reader = open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  store->setString("padding", std::string(100000, 'x'));
  char buffer[256] = {};
  ssize_t n = pread(reader, buffer, sizeof buffer - 1, 0);
  close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), before);
  EXPECT_EQ((std::vector<std::string>{"settings.json"}), namesIn(dir));
}

TEST(SettingsStore, AFileThatDoesNotParseIsKeptAsideOnce) {
  for (std::string bad : {std::string("{\"keepAwake\": tru"), std::string("[true]"),
                          std::string("\"text\""), std::string("")}) {
    test::TempDir tmp;
    auto file = tmp.path() / "settings.json";
    test::writeFile(file, bad);
    std::vector<std::string> logged;
    auto store = makeJsonSettingsStore(file, [&](std::string_view l) { logged.emplace_back(l); });
    EXPECT_FALSE(store->boolean("keepAwake")) << bad;
    EXPECT_EQ(logged.size(), 1u) << bad;
    EXPECT_EQ(test::readFile(tmp.path() / "settings.json.bad"), bad);
    EXPECT_FALSE(std::filesystem::exists(file));
    store->setBoolean("keepAwake", true);
    EXPECT_EQ(makeJsonSettingsStore(file, {})->boolean("keepAwake"), true);
  }
}

TEST(FileCredentialStore, RoundTripIsPrivate) {
  test::TempDir tmp;
  auto dir = tmp.path() / "vorlane";
  std::filesystem::create_directories(dir);
  chmod(dir.c_str(), 0755);  // a folder made earlier with looser rights is tightened
  auto store = makeFileCredentialStore(dir);
  EXPECT_FALSE(store->read("token"));
  ASSERT_TRUE(store->write("token", "secret-value-1234"));
  EXPECT_EQ(store->read("token"), "secret-value-1234");
  EXPECT_EQ(modeOf(dir / "token"), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  ASSERT_TRUE(store->write("token", "second"));
  EXPECT_EQ(makeFileCredentialStore(dir)->read("token"), "second");
  EXPECT_EQ((std::vector<std::string>{"token"}), namesIn(dir));
  store->remove("token");
  EXPECT_FALSE(store->read("token"));
}

TEST(FileCredentialStore, RefusesFilesOthersCouldReadOrThatAreNotOurs) {
  test::TempDir tmp;
  auto dir = tmp.path();
  chmod(dir.c_str(), 0700);
  std::vector<std::string> logged;
  auto store = makeFileCredentialStore(dir, [&](std::string_view l) { logged.emplace_back(l); });
  ASSERT_TRUE(store->write("token", "secret-value-1234"));

  chmod((dir / "token").c_str(), 0644);
  EXPECT_FALSE(store->read("token"));
  chmod((dir / "token").c_str(), 0640);
  EXPECT_FALSE(store->read("token"));
  chmod((dir / "token").c_str(), 0600);
  EXPECT_TRUE(store->read("token"));

  test::writeFile(dir / "elsewhere", "planted");
  chmod((dir / "elsewhere").c_str(), 0600);
  std::filesystem::rename(dir / "token", dir / "kept");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "token");
  logged.clear();
  EXPECT_FALSE(store->read("token"));  // never follows a link, and says so
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Vorlane: ignoring " + (dir / "token").string() +
                           ": a symbolic link; a new token replaces it");
  std::filesystem::remove(dir / "token");

  if (geteuid() == 0) {
    std::filesystem::rename(dir / "kept", dir / "token");
    ASSERT_EQ(chown((dir / "token").c_str(), 12345, 12345), 0);
    EXPECT_FALSE(store->read("token"));
  }
  EXPECT_GE(logged.size(), 2u);
  for (auto& line : logged) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(FallbackCredentialStore, UsesTheFileOnlyWhenThePrimaryFails) {
  test::TempDir tmp;
  auto primaryDir = tmp.path() / "primary", fileDir = tmp.path() / "file";
  auto primary = makeFileCredentialStore(primaryDir);
  auto file = makeFileCredentialStore(fileDir);
  auto store = platform::makeFallbackCredentialStore(primary, file);

  // A value only the fallback has is found and moved into the primary.
  ASSERT_TRUE(file->write("token", "left-in-a-file"));
  EXPECT_EQ(store->read("token"), "left-in-a-file");
  EXPECT_EQ(primary->read("token"), "left-in-a-file");
  EXPECT_FALSE(file->read("token"));

  ASSERT_TRUE(store->write("token", "new"));
  EXPECT_EQ(primary->read("token"), "new");
  EXPECT_FALSE(file->read("token"));

  // A primary that cannot store (its folder is a file) leaves the value in the fallback.
  test::TempDir tmp2;
  test::writeFile(tmp2.path() / "blocked", "");
  auto broken = platform::makeFallbackCredentialStore(
      makeFileCredentialStore(tmp2.path() / "blocked" / "dir"), file);
  ASSERT_TRUE(broken->write("token", "kept-safe"));
  EXPECT_EQ(file->read("token"), "kept-safe");
  EXPECT_EQ(broken->read("token"), "kept-safe");
}

// A keyring that refuses every value, as a locked or missing one does; it may hold an older one.
class RefusingKeyring final : public CredentialStore {
 public:
  explicit RefusingKeyring(std::optional<std::string> held) : held_(std::move(held)) {}
  std::optional<std::string> read(std::string_view) override { return held_; }
  StoreResult write(std::string_view, std::string_view) override {
    ++writes;
    return StoreResult::failed("Secret Service: no unlocked keyring");
  }
  void remove(std::string_view) override {}
  int writes = 0;

 private:
  std::optional<std::string> held_;
};

TEST(FallbackCredentialStore, TheFilesNewerCopyWinsAndIsMovedOnceARun) {
  // The file holds a value only because the keyring refused the last write, so it is newer.
  for (std::optional<std::string> held : {std::optional<std::string>(), {"older-in-keyring"}}) {
    SCOPED_TRACE(held.value_or("(none)"));
    test::TempDir tmp;
    auto file = makeFileCredentialStore(tmp.path());
    ASSERT_TRUE(file->write("token", "newer-in-the-file"));
    auto keyring = std::make_shared<RefusingKeyring>(held);
    auto store = platform::makeFallbackCredentialStore(keyring, file);
    for (int read = 0; read < 3; ++read) EXPECT_EQ(store->read("token"), "newer-in-the-file");
    EXPECT_EQ(keyring->writes, 1) << "each try to move it may cost a keyring timeout";
  }
}

TEST(TokenStores, ATokenLeftInTheSettingsFileMovesToThePrivateFile) {
  test::TempDir tmp;
  auto dir = tmp.path() / "vorlane";
  std::filesystem::create_directories(dir);
  test::writeFile(dir / "settings.json", R"({"keepAwake":true,"token":"0123456789abcdef"})");
  auto settings = makeJsonSettingsStore(dir / "settings.json", {});
  auto credentials = makeFileCredentialStore(dir);
  EXPECT_EQ(loadOrMakeToken(*credentials, *settings).token, "0123456789abcdef");
  EXPECT_EQ(test::readFile(dir / "token"), "0123456789abcdef");
  EXPECT_EQ(modeOf(dir / "token"), 0600u);
  EXPECT_EQ(test::readFile(dir / "settings.json").find("token"), std::string::npos);
  EXPECT_EQ(makeJsonSettingsStore(dir / "settings.json", {})->boolean("keepAwake"), true);

  // Fifteen characters are not enough: replaced by a new token, which is stored.
  test::writeFile(dir / "token", "0123456789abcde");
  chmod((dir / "token").c_str(), 0600);
  auto fresh = loadOrMakeToken(*credentials, *settings).token;
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(test::readFile(dir / "token"), fresh);
  EXPECT_EQ(loadOrMakeToken(*credentials, *settings).token, fresh);
}

// The folder of an account whose config folder belongs to someone else (or sits on a read-only
// mount): nothing can be stored, and every failure names the path and the system's reason.
TEST(TokenStores, AFolderTheUserCannotWriteIsReportedWithPathAndReason) {
  test::TempDir tmp;
  test::openTo(tmp.path());
  auto dir = tmp.path() / "vorlane";
  std::filesystem::create_directories(dir);
  test::writeFile(dir / "settings.json", R"({"keepAwake":false})");
  if (geteuid() == 0) {
    chmod(dir.c_str(), 0755);  // root's: readable, not writable, not ours to chmod
  } else {
    GTEST_SKIP() << "needs root to give the folder to another owner; chmod alone is undone";
  }
  auto seen = test::runUnprivileged([&] {
    std::string out;
    auto log = [&](std::string_view line) { (out += line) += '\n'; };
    auto settings = makeJsonSettingsStore(dir / "settings.json", log);
    auto credentials = makeFileCredentialStore(dir, log);
    auto loaded = loadOrMakeToken(*credentials, *settings);
    out += "kept: " + loaded.kept.failure.value_or("yes") + '\n';
    settings->setBoolean("keepAwake", true);
    out +=
        "token in log: " + std::string(out.find(loaded.token) == std::string::npos ? "no" : "yes");
    return out;
  });
  ASSERT_TRUE(seen) << "could not run as nobody";
  EXPECT_EQ(*seen, "kept: " + dir.string() + ": Operation not permitted\n" +
                       "Vorlane: cannot save the settings: " + dir.string() +
                       ": Operation not permitted\n" + "token in log: no");
  EXPECT_EQ((std::vector<std::string>{"settings.json"}), namesIn(dir));
}

// Writers killed mid-write leave their temporaries; the next start removes them, but never the
// one a live writer still holds.
TEST(ConfigFiles, TemporariesOfKilledWritesAreRemovedAtStart) {
  test::TempDir tmp;
  auto file = tmp.path() / "settings.json";
  const std::string big = R"({"padding":")" + std::string(1 << 20, 'x') + R"("})";
  std::size_t left = 0;
  for (int round = 0; round < 40 && left < 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) platform::writeFileAtomically(file, big, 0600);
    }
    usleep(2000 + 500 * static_cast<useconds_t>(round % 7));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    left = namesIn(tmp.path()).size() - (std::filesystem::exists(file) ? 1 : 0);
  }
  ASSERT_GT(left, 0u) << "no write was interrupted mid-way";

  // A write under way: locked, as writeFileAtomically holds it.
  auto live = tmp.path() / ".settings.json.Abc123";
  int fd = open(live.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  test::writeFile(tmp.path() / ".settings.json.unrelated-name", "");

  makeJsonSettingsStore(file, {});
  auto names = namesIn(tmp.path());
  close(fd);
  // settings.json itself exists once some writer got as far as its rename.
  std::erase(names, "settings.json");
  EXPECT_EQ(names,
            (std::vector<std::string>{".settings.json.Abc123", ".settings.json.unrelated-name"}));
}

TEST(ConfigFiles, ConfigHomeFollowsXdgThenHomeThenThePasswordEntry) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/custom/config", 1);
  EXPECT_EQ(platform::agentConfigDirectory(), "/custom/config/vorlane");
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored, as XDG requires
  const char* savedHome = getenv("HOME");
  std::string keepHome = savedHome ? savedHome : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(platform::configHome(), "/home/someone/.config");
  unsetenv("HOME");  // the password database's home, where the shell starts
  EXPECT_EQ(platform::configHome(), std::filesystem::path(homeDirectory()) / ".config");
  EXPECT_NE(homeDirectory(), "/home/someone");
  if (savedHome) setenv("HOME", keepHome.c_str(), 1);
  if (saved)
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorlane
