#include "terminal/login_shell.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace vorlane {
namespace {

std::vector<std::string> sorted(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ShellEnvironment, SetsTheTerminalsEntriesAndPassesTheRestOn) {
  struct Case {
    const char* name;
    std::vector<std::string> inherited;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty",
       {},
       {"COLORTERM=truecolor", "HOME=/home/u", "LANG=en_US.UTF-8", "TERM=xterm-256color",
        "VORLANE=1"}},
      {"inherited LANG is kept, others replaced",
       {"TERM=dumb", "LANG=de_DE.UTF-8", "COLORTERM=24bit", "HOME=/elsewhere", "PATH=/bin",
        "VORLANE=0"},
       {"COLORTERM=truecolor", "HOME=/home/u", "LANG=de_DE.UTF-8", "PATH=/bin",
        "TERM=xterm-256color", "VORLANE=1"}},
      {"empty LANG still counts as set",
       {"LANG="},
       {"COLORTERM=truecolor", "HOME=/home/u", "LANG=", "TERM=xterm-256color", "VORLANE=1"}},
      {"keys are matched whole, values may hold '='",
       {"TERMINAL=x", "LANGUAGE=fr", "A=b=c", "HOMEBREW=1"},
       {"A=b=c", "COLORTERM=truecolor", "HOME=/home/u", "HOMEBREW=1", "LANG=en_US.UTF-8",
        "LANGUAGE=fr", "TERM=xterm-256color", "TERMINAL=x", "VORLANE=1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted(shellEnvironment(c.inherited, "/home/u")), sorted(c.expected)) << c.name;
  }
}

TEST(LoginProcessName, IsADashAndTheLastPathComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (Case c : {Case{"/bin/zsh", "-zsh"}, Case{"/usr/local/bin/fish", "-fish"},
                 Case{"bash", "-bash"}, Case{"/opt/shells/", "-shells"}}) {
    EXPECT_EQ(loginProcessName(c.path), c.name) << c.path;
  }
}

TEST(LoginShellPath, PrefersShellThenThePasswordDatabase) {
  setenv("SHELL", "/usr/bin/some-shell", 1);
  EXPECT_EQ(loginShellPath(), "/usr/bin/some-shell");

  unsetenv("SHELL");
  passwd* entry = getpwuid(getuid());
  std::string expected;
  if (entry != nullptr && entry->pw_shell != nullptr && *entry->pw_shell != '\0') {
    expected = entry->pw_shell;
  } else {
    expected = access("/bin/zsh", X_OK) == 0 ? "/bin/zsh" : "/bin/sh";
  }
  EXPECT_EQ(loginShellPath(), expected);
  setenv("SHELL", "", 1);
  EXPECT_EQ(loginShellPath(), expected);
}

TEST(HomeDirectory, ComesFromThePasswordDatabaseNotHome) {
  passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
    GTEST_SKIP() << "this user has no password entry with a home directory";
  }
  setenv("HOME", "/not/the/home", 1);
  EXPECT_EQ(homeDirectory(), entry->pw_dir);
}

}  // namespace
}  // namespace vorlane
