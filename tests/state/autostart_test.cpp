#include "platform/linux/autostart_linux.hpp"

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
  for (auto [path, exec] : cases) EXPECT_EQ(platform::desktopExecValue(path), exec) << path;
}

}  // namespace
}  // namespace vorlane
