// The wlroots clipboard against a headless sway and wl-clipboard, the compositor's own clipboard
// tools: both directions, text beyond Latin-1, 1 MiB both ways, and other clients taking over.

#include "platform/linux/wayland/wayland_clipboard.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "clipboard_test_support.hpp"
#include "scoped_env.hpp"
#include "sway.hpp"
#include "temp_dir.hpp"

namespace vorlane::test {
namespace {

using platform::WaylandClipboard;
using Status = ClipboardBackend::ReadStatus;

// A headless sway with wl-clipboard's commands pointed at it.
class SwayClipboard {
 public:
  explicit SwayClipboard(const Sway& sway)
      : socket_(sway.socket()), display_("WAYLAND_DISPLAY", &socket_) {}

  // wl-copy serves the selection from a child it leaves behind until another client takes it.
  bool copy(const std::string& text, bool primary = false) {
    const std::string file = (dir_.path() / "text").string();
    return writeFile(file, text) && run(std::string("wl-copy") + (primary ? " --primary" : "") +
                                        " < " + file + " >/dev/null 2>&1")
                                        .second;
  }
  std::string paste() {
    return run("wl-paste --no-newline --type 'text/plain;charset=utf-8' 2>/dev/null").first;
  }

 private:
  std::pair<std::string, bool> run(const std::string& command) {
    return runCommand("WAYLAND_DISPLAY=" + socket_ + " XDG_RUNTIME_DIR=" + dir_.path().string() +
                      " " + command);
  }

  std::string socket_;
  ScopedEnv display_;
  TempDir dir_;
};

// A private headless sway, our clipboard on it, and its change reports.
class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!commandInstalled("wl-copy")) GTEST_SKIP() << "wl-clipboard is not installed";
    VORLANE_START_SWAY(server, 640, 480);
    sway = std::move(server);
    tools.emplace(*sway);
    clipboard = WaylandClipboard::open();
    ASSERT_NE(clipboard, nullptr);
    clipboard->watch(changes.callback());
  }

  std::unique_ptr<Sway> sway;
  std::optional<SwayClipboard> tools;
  std::shared_ptr<WaylandClipboard> clipboard;
  Changes changes;
};

TEST_F(WaylandClipboardTest, OurTextReachesAWaylandClientWholeUpTo1MiB) {
  const std::string greeting = "Grüße, Καλημέρα, 你好 \xF0\x9F\x8E\x89";
  ASSERT_TRUE(writeText(*clipboard, greeting));
  EXPECT_EQ(tools->paste(), greeting);
  const std::string large = mixedText(kMiB);
  ASSERT_TRUE(writeText(*clipboard, large));
  EXPECT_TRUE(tools->paste() == large);
  EXPECT_EQ(readBack(*clipboard).text, large);
  // Taking the clipboard ourselves is no change.
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(WaylandClipboardTest, AnotherClientsTextIsReadAndEachNewOwnerReported) {
  EXPECT_EQ(readBack(*clipboard).status, Status::empty);

  for (int round = 0; round < 3; ++round) {
    const std::string theirs = "Привет из wl-copy, 日本語 " + std::to_string(round);
    ASSERT_TRUE(tools->copy(theirs));
    ASSERT_TRUE(changes.waitFor(round + 1));
    std::promise<ClipboardBackend::Read> read;
    clipboard->read(kMiB, [&](ClipboardBackend::Read r) { read.set_value(std::move(r)); });
    // Queued while the read waits for wl-copy's answer.
    ASSERT_TRUE(writeText(*clipboard, "ours " + std::to_string(round)));
    EXPECT_EQ(read.get_future().get().text, theirs);
    EXPECT_EQ(tools->paste(), "ours " + std::to_string(round));
  }
  // The primary selection is not the clipboard.
  ASSERT_TRUE(tools->copy("primary only", true));
  ASSERT_TRUE(tools->copy("last owner"));
  ASSERT_TRUE(changes.waitFor(4));
  EXPECT_EQ(readBack(*clipboard).text, "last owner");
  EXPECT_EQ(changes.count(), 4);
}

TEST_F(WaylandClipboardTest, LargeTextsOfAnotherClientAreReadWholeOrRefused) {
  const std::string exact = mixedText(kMiB);
  ASSERT_TRUE(tools->copy(exact));
  ASSERT_TRUE(changes.waitFor(1));
  auto read = readBack(*clipboard);
  EXPECT_EQ(read.status, Status::text);
  EXPECT_TRUE(read.text == exact) << "read " << read.text.size() << " bytes";

  ASSERT_TRUE(tools->copy(exact + "!"));
  ASSERT_TRUE(changes.waitFor(2));
  read = readBack(*clipboard);
  EXPECT_EQ(read.status, Status::tooLarge);
  EXPECT_TRUE(read.text.empty());
  ASSERT_TRUE(tools->copy("small again"));
  ASSERT_TRUE(changes.waitFor(3));
  EXPECT_EQ(readBack(*clipboard).text, "small again");
}

}  // namespace
}  // namespace vorlane::test
