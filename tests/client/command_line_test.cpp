#include "command_line.hpp"

#include <gtest/gtest.h>

namespace vorlane::cli {
namespace {

using Command = CommandLine::Command;

TEST(CommandLineParsing, OptionsAnywhereAndTheirChecks) {
  auto shot =
      parseCommandLine({"screenshot", "-v", "box", "out.jpg", "--width", "640", "--quality=80"});
  ASSERT_TRUE(shot.line) << shot.error;
  EXPECT_EQ(shot.line->command, Command::screenshot);
  EXPECT_EQ(shot.line->operands, (std::vector<std::string>{"box", "out.jpg"}));
  EXPECT_TRUE(shot.line->verbose);
  EXPECT_EQ(shot.line->width, 640);
  EXPECT_DOUBLE_EQ(*shot.line->quality, 0.8);

  auto chosen = parseCommandLine({"screenshot", "box", "out.jpg", "--display=412"});
  ASSERT_TRUE(chosen.line) << chosen.error;
  EXPECT_EQ(chosen.line->display, 412);
  auto listed = parseCommandLine({"displays", "box"});
  ASSERT_TRUE(listed.line) << listed.error;
  EXPECT_EQ(listed.line->command, Command::displays);
  EXPECT_TRUE(takesTarget(Command::displays));
  auto wake = parseCommandLine({"wake", "box", "--token-file", "t"});
  ASSERT_TRUE(wake.line) << wake.error;
  EXPECT_EQ(wake.line->command, Command::wake);
  EXPECT_EQ(wake.line->tokenFile, "t");

  auto typed = parseCommandLine({"type", "box", "--", "--not-an-option"});
  ASSERT_TRUE(typed.line) << typed.error;
  EXPECT_EQ(typed.line->operands[1], "--not-an-option");

  auto set = parseCommandLine({"clipboard", "--set", "box", "--token-file", "t"});
  ASSERT_TRUE(set.line) << set.error;
  EXPECT_EQ(set.line->command, Command::clipboard);
  EXPECT_TRUE(set.line->set);
  EXPECT_EQ(set.line->operands, std::vector<std::string>{"box"});
  auto get = parseCommandLine({"clipboard", "box"});
  ASSERT_TRUE(get.line) << get.error;
  EXPECT_FALSE(get.line->set);

  for (std::vector<std::string> bad : {
           std::vector<std::string>{},
           {"connect"},
           {"connect", "a", "b"},
           {"awake", "box", "maybe"},
           {"status", "box", "--width", "10"},
           {"screenshot", "box", "f", "--quality", "0"},
           {"screenshot", "box", "f", "--display", "-1"},
           {"screenshot", "box", "f", "--display", "main"},
           {"displays", "box", "--display", "1"},
           {"displays"},
           {"list", "--token-file", "t"},
           {"connect", "box", "--token"},
           {"wake"},
           {"wake", "a", "b"},
           {"frobnicate"},
           {"clipboard"},
           {"clipboard", "box", "extra"},
           {"type", "box", "x", "--set"},
           {"clipboard", "box", "--set=yes"},
           {"run", "box"},
           {"run", "box", "--"},
           {"connect", "box", "-t"},
       }) {
    EXPECT_FALSE(parseCommandLine(bad).line) << (bad.empty() ? "(nothing)" : bad[0]);
  }
}

TEST(CommandLineParsing, RunTakesTheCommandAsItIsFromItsNameOn) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> command;  // the operands after TARGET
    std::optional<bool> terminal;
  };
  const Case cases[] = {
      {{"run", "box", "--", "sh", "-c", "echo -v"}, {"sh", "-c", "echo -v"}, std::nullopt},
      {{"run", "-t", "box", "--", "top"}, {"top"}, true},
      {{"run", "box", "-T", "ls", "-la", "--", "-t"}, {"ls", "-la", "--", "-t"}, false},
      {{"-v", "run", "box", "uptime"}, {"uptime"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseCommandLine(c.args);
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->command, Command::run);
    ASSERT_FALSE(parsed.line->operands.empty());
    EXPECT_EQ(parsed.line->operands[0], "box");
    EXPECT_EQ(
        std::vector<std::string>(parsed.line->operands.begin() + 1, parsed.line->operands.end()),
        c.command);
    EXPECT_EQ(parsed.line->terminal, c.terminal);
    EXPECT_TRUE(takesTarget(parsed.line->command));
  }
}

}  // namespace
}  // namespace vorlane::cli
