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

  auto wake = parseCommandLine({"wake", "box", "--token-file", "t"});
  ASSERT_TRUE(wake.line) << wake.error;
  EXPECT_EQ(wake.line->command, Command::wake);
  EXPECT_EQ(wake.line->tokenFile, "t");

  auto typed = parseCommandLine({"type", "box", "--", "--not-an-option"});
  ASSERT_TRUE(typed.line) << typed.error;
  EXPECT_EQ(typed.line->operands[1], "--not-an-option");

  for (std::vector<std::string> bad : {
           std::vector<std::string>{},
           {"connect"},
           {"connect", "a", "b"},
           {"awake", "box", "maybe"},
           {"status", "box", "--width", "10"},
           {"screenshot", "box", "f", "--quality", "0"},
           {"list", "--token-file", "t"},
           {"connect", "box", "--token"},
           {"wake"},
           {"wake", "a", "b"},
           {"frobnicate"},
       }) {
    EXPECT_FALSE(parseCommandLine(bad).line) << (bad.empty() ? "(nothing)" : bad[0]);
  }
}

}  // namespace
}  // namespace vorlane::cli
