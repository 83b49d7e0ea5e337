#include "app/command_line.hpp"

#include <gtest/gtest.h>

namespace vorlane {
namespace {

using Command = CommandLine::Command;

TEST(CommandLine, Parses) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    std::uint16_t port;
    bool headless;
    bool error;
  };
  const Case cases[] = {
      {{}, Command::run, 7878, false, false},
      {{"--headless"}, Command::run, 7878, true, false},
      {{"--port", "9000", "--headless"}, Command::run, 9000, true, false},
      {{"--port=1"}, Command::run, 1, false, false},
      {{"--port", "65535"}, Command::run, 65535, false, false},
      {{"pair"}, Command::pair, 7878, false, false},
      {{"pair", "--port", "8080"}, Command::pair, 8080, false, false},
      {{"--help"}, Command::help, 7878, false, false},
      {{"pair", "-h"}, Command::help, 7878, false, false},
      {{"--version"}, Command::version, 7878, false, false},
      {{"--port"}, Command::run, 7878, false, true},
      {{"--port", "0"}, Command::run, 7878, false, true},
      {{"--port", "65536"}, Command::run, 7878, false, true},
      {{"--port", "80x"}, Command::run, 7878, false, true},
      {{"--port", "-1"}, Command::run, 7878, false, true},
      {{"--port", ""}, Command::run, 7878, false, true},
      {{"--bogus"}, Command::run, 7878, false, true},
      {{"pair", "--headless"}, Command::pair, 7878, false, true},
      {{"--browser"}, Command::run, 7878, false, true},
      {{"--headless", "pair"}, Command::run, 7878, true, true},  // the command comes first
      {{"history"}, Command::history, 7878, false, false},
      {{"history", "--browser"}, Command::history, 7878, false, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += "[" + a + "]";
    auto parsed = parseCommandLine(c.args);
    EXPECT_EQ(!parsed.error.empty(), c.error) << shown << " " << parsed.error;
    if (c.error) continue;
    EXPECT_EQ(parsed.command, c.command) << shown;
    EXPECT_EQ(parsed.port, c.port) << shown;
    EXPECT_EQ(parsed.headless, c.headless) << shown;
    EXPECT_FALSE(parsed.browserOnly) << shown;
  }
}

TEST(CommandLine, PairCanShowOnlyTheBrowserLink) {
  for (const auto& args : {std::vector<std::string>{"pair", "--browser"},
                           std::vector<std::string>{"pair", "--port", "9000", "--browser"}}) {
    auto parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.command, Command::pair);
    EXPECT_TRUE(parsed.browserOnly);
  }
}

}  // namespace
}  // namespace vorlane
