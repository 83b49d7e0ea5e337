#include "platform/linux/session/host_name_linux.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vorlane::platform {
namespace {

TEST(PrettyHostName, ReadsTheAssignmentLikeAShell) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"PRETTY_HOSTNAME=\"Ada's Laptop\"\n", "Ada's Laptop"},
      {"PRETTY_HOSTNAME='Work \"Box\"'", "Work \"Box\""},
      {"PRETTY_HOSTNAME=plain", "plain"},
      {"PRETTY_HOSTNAME=Back\\ slash  # note", "Back slash"},
      {"PRETTY_HOSTNAME=\"say \\\"hi\\\" \\$HOME\"", "say \"hi\" $HOME"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Tab\tand ümlaut\"\nDEPLOYMENT=x", "Tab\tand ümlaut"},
      {"  PRETTY_HOSTNAME = spaced  \n", "spaced"},
      {"#PRETTY_HOSTNAME=commented\n", ""},
      {"PRETTY_HOSTNAME_OTHER=no\n", ""},
      {"PRETTY_HOSTNAME=\"\"\n", ""},
      {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(prettyHostName(tc.text), tc.name) << tc.text;
}

TEST(ComputerName, FallsBackToTheHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name = computerName();
  EXPECT_FALSE(name.empty());
  if (access("/etc/machine-info", R_OK) != 0) {
    EXPECT_EQ(name, host);
  }
}

}  // namespace
}  // namespace vorlane::platform
