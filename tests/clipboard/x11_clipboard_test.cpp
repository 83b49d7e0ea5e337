// The X11 clipboard against a real X server and a real X client of the clipboard (xclip): both
// directions, text beyond Latin-1, 1 MiB through INCR both ways, and other owners taking over.

#include "platform/linux/x11/x11_clipboard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

#include "clipboard_test_support.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace vorlane::test {
namespace {

using platform::X11Clipboard;
using Status = ClipboardBackend::ReadStatus;

bool xclipInstalled() {
  return commandInstalled("xclip");
}

// Runs `command` with the display set.
std::pair<std::string, bool> run(const Xvfb& x, const std::string& command) {
  return runCommand("DISPLAY=" + x.display() + " " + command);
}

std::string readClipboard(const Xvfb& x, const std::string& target = "UTF8_STRING") {
  auto [out, ok] = run(x, "xclip -selection clipboard -o -t " + target);
  EXPECT_TRUE(ok) << "xclip -o failed";
  return out;
}

// xclip takes the selection and stays behind, serving it, until another owner takes it.
void ownWithXclip(const Xvfb& x, const TempDir& dir, const std::string& text,
                  const std::string& selection = "clipboard") {
  const std::string file = (dir.path() / "text").string();
  ASSERT_TRUE(writeFile(file, text));
  ASSERT_TRUE(run(x, "xclip -selection " + selection + " -i " + file + " >/dev/null 2>&1").second);
}

// A private Xvfb, our clipboard on it, and its change reports.
class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xclipInstalled()) GTEST_SKIP() << "xclip is not installed";
    VORLANE_START_XVFB(server);
    x = std::move(server);
    clipboard = X11Clipboard::open(x->display());
    ASSERT_NE(clipboard, nullptr);
    clipboard->watch(changes.callback());
  }

  std::unique_ptr<Xvfb> x;
  TempDir dir;
  std::shared_ptr<X11Clipboard> clipboard;
  Changes changes;
};

TEST_F(X11ClipboardTest, OurTextReachesAnXClientWholeUpTo1MiB) {
  const std::string greeting = "Grüße, Καλημέρα, 你好 \xF0\x9F\x8E\x89";
  ASSERT_TRUE(writeText(*clipboard, greeting));
  EXPECT_EQ(readClipboard(*x), greeting);
  const std::string targets = readClipboard(*x, "TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  // Latin-1 readers get what Latin-1 can hold.
  EXPECT_EQ(readClipboard(*x, "STRING"),
            "Gr\xFC\xDF"
            "e, ????????, ?? ?");

  // Far beyond one request of the X server: sent in INCR chunks.
  const std::string large = mixedText(kMiB);
  ASSERT_TRUE(writeText(*clipboard, large));
  EXPECT_EQ(readClipboard(*x), large);
  EXPECT_EQ(readBack(*clipboard).text, large);
  // Taking the clipboard ourselves is no change.
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(X11ClipboardTest, AnotherOwnersTextIsReadAndEachNewOwnerReported) {
  EXPECT_EQ(readBack(*clipboard).status, Status::empty);

  ASSERT_TRUE(writeText(*clipboard, "ours"));
  const std::string theirs = "Привет из xclip, 日本語";
  ownWithXclip(*x, dir, theirs);
  ASSERT_TRUE(changes.waitFor(1));
  auto read = readBack(*clipboard);
  EXPECT_EQ(read.status, Status::text);
  EXPECT_EQ(read.text, theirs);

  // A second owner takes it from the first; PRIMARY is not the clipboard and goes unseen.
  ownWithXclip(*x, dir, "primary only", "primary");
  ownWithXclip(*x, dir, "second owner");
  ASSERT_TRUE(changes.waitFor(2));
  EXPECT_EQ(readBack(*clipboard).text, "second owner");
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(X11ClipboardTest, ARequestMadeDuringAReadIsServedAfterIt) {
  for (int round = 0; round < 3; ++round) {
    ownWithXclip(*x, dir, "xclip's " + std::to_string(round));
    // xclip's parent returns before its child has taken the selection.
    ASSERT_TRUE(changes.waitFor(round + 1));
    std::promise<ClipboardBackend::Read> read;
    clipboard->read(kMiB, [&](ClipboardBackend::Read r) { read.set_value(std::move(r)); });
    // Queued while the read waits for xclip's answer.
    ASSERT_TRUE(writeText(*clipboard, "ours " + std::to_string(round))) << "round " << round;
    EXPECT_EQ(read.get_future().get().text, "xclip's " + std::to_string(round));
    EXPECT_EQ(readClipboard(*x), "ours " + std::to_string(round));
  }
}

TEST_F(X11ClipboardTest, LargeTextsOfAnotherOwnerAreReadWholeOrRefused) {
  const std::string exact = mixedText(kMiB);
  ownWithXclip(*x, dir, exact);
  ASSERT_TRUE(changes.waitFor(1));
  auto read = readBack(*clipboard);
  EXPECT_EQ(read.status, Status::text);
  EXPECT_TRUE(read.text == exact) << "read " << read.text.size() << " bytes";

  ownWithXclip(*x, dir, exact + "!");
  ASSERT_TRUE(changes.waitFor(2));
  read = readBack(*clipboard);
  EXPECT_EQ(read.status, Status::tooLarge);
  EXPECT_TRUE(read.text.empty());
  // The refused transfer leaves the clipboard readable.
  ownWithXclip(*x, dir, "small again");
  ASSERT_TRUE(changes.waitFor(3));
  EXPECT_EQ(readBack(*clipboard).text, "small again");
}

}  // namespace
}  // namespace vorlane::test
