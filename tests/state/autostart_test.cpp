#include "platform/linux/session/autostart_linux.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace vorlane {
namespace {

TEST(AutostartLoginItem, EnabledWhenTheEntryExistsAndIsNotHidden) {
  struct Case {
    const char* content;  // null: no file
    bool enabled;
  };
  const Case cases[] = {
      {nullptr, false},
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nHidden=True\n", true},  // booleans are lower-case
      {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    auto entry = tmp.path() / "autostart" / "vorlane-agent.desktop";
    if (c.content) {
      std::filesystem::create_directories(entry.parent_path());
      test::writeFile(entry, c.content);
    }
    EXPECT_EQ(platform::makeAutostartLoginItem(entry, "/usr/bin/vorlane-agent")->enabled(),
              c.enabled)
        << (c.content ? c.content : "(none)");
  }
}

TEST(AutostartLoginItem, RegisterAndUnregister) {
  test::TempDir tmp;
  auto entry = tmp.path() / "autostart" / "vorlane-agent.desktop";
  auto item = platform::makeAutostartLoginItem(entry, "/opt/vorlane/bin/vorlane-agent");
  EXPECT_FALSE(item->setEnabled(true));
  EXPECT_TRUE(item->enabled());
  auto text = test::readFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/vorlane/bin/vorlane-agent\n"), std::string::npos);

  // A hidden entry (how desktops switch one off) is enabled again by registering.
  test::writeFile(entry, "[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(item->enabled());
  EXPECT_FALSE(item->setEnabled(true));
  EXPECT_TRUE(item->enabled());

  EXPECT_FALSE(item->setEnabled(false));
  EXPECT_FALSE(item->enabled());
  EXPECT_FALSE(item->setEnabled(false));  // already off is not an error
}

TEST(AutostartLoginItem, FailureGivesTheErrorText) {
  test::TempDir tmp;
  test::writeFile(tmp.path() / "autostart", "a file where the folder should be");
  auto item = platform::makeAutostartLoginItem(tmp.path() / "autostart" / "vorlane-agent.desktop",
                                               "/usr/bin/vorlane-agent");
  auto error = item->setEnabled(true);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_FALSE(item->enabled());
}

TEST(AutostartLoginItem, ExecValueQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vorlane-agent", "/usr/bin/vorlane-agent"},
      {"/home/a b/vorlane-agent", "\"/home/a b/vorlane-agent\""},
      {"/opt/100%/agent", "/opt/100%%/agent"},
      {"/opt/$x/agent", "\"/opt/\\\\$x/agent\""},
      {"/opt/q\"uote/agent", "\"/opt/q\\\\\"uote/agent\""},
  };
  for (auto [path, exec] : cases) {
    EXPECT_EQ(platform::desktopExecValue(path), exec) << path;
    EXPECT_EQ(platform::execProgram(exec), path) << exec;
    EXPECT_EQ(platform::execProgram(std::string(exec) + " --headless"), path) << exec;
  }
  EXPECT_FALSE(platform::execProgram(""));
}

TEST(AutostartLoginItem, AnEntryLeftPointingAtAVanishedBinaryIsRepointed) {
  test::TempDir tmp;
  auto installed = tmp.path() / "usr" / "bin" / "vorlane-agent";
  std::filesystem::create_directories(installed.parent_path());
  test::writeFile(installed, "");
  auto kept = tmp.path() / "still here" / "vorlane-agent";
  std::filesystem::create_directories(kept.parent_path());
  test::writeFile(kept, "");
  struct Case {
    std::string exec;
    std::string expected;  // the Exec value afterwards
  };
  const std::string gone = (tmp.path() / "build" / "bin" / "vorlane-agent").string();
  const Case cases[] = {
      {gone, installed.string()},
      {gone + " --port 7000", installed.string() + " --port 7000"},
      {"\"" + gone + " x\"", installed.string()},
      // Left alone: a program that still exists, one found through PATH, this binary itself.
      {platform::desktopExecValue(kept.string()), platform::desktopExecValue(kept.string())},
      {"vorlane-agent --headless", "vorlane-agent --headless"},
      {installed.string(), installed.string()},
  };
  for (const auto& c : cases) {
    auto entry = tmp.path() / "autostart" / "vorlane-agent.desktop";
    std::filesystem::create_directories(entry.parent_path());
    const std::string before = "[Desktop Entry]\nType=Application\nExec=" + c.exec +
                               "\nX-Extra=kept\n[Desktop Action a]\nExec=" + gone + "\n";
    test::writeFile(entry, before);
    bool rewritten = platform::repointStaleAutostartEntry(entry, installed);
    auto after = test::readFile(entry);
    EXPECT_EQ(rewritten, c.expected != c.exec) << c.exec;
    EXPECT_EQ(after, "[Desktop Entry]\nType=Application\nExec=" + c.expected +
                         "\nX-Extra=kept\n[Desktop Action a]\nExec=" + gone + "\n")
        << c.exec;
  }
  EXPECT_FALSE(platform::repointStaleAutostartEntry(tmp.path() / "none.desktop", installed));
}

}  // namespace
}  // namespace vorlane
