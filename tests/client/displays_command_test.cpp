#include "displays_command.hpp"

#include <gtest/gtest.h>

#include "exit_codes.hpp"

namespace vorlane::cli {
namespace {

TEST(DisplaysMessage, ReadAndShownOneLineEach) {
  const auto displays = parseDisplaysMessage(
      R"({"displays":[{"height":900,"id":7,"main":true,"name":"left","pixel_height":1800,)"
      R"("pixel_width":2880,"width":1440,"x":0,"y":0},{"height":600,"id":9,"main":false,)"
      R"("name":"B\u001b]0;owned\u0007","width":800,"x":1440,"y":0},{"height":1,"id":3,)"
      R"("width":2}],"type":"displays"})");
  ASSERT_TRUE(displays);
  std::vector<std::string> lines;
  for (const auto& display : *displays) lines.push_back(formatDisplayLine(display));
  // Pixels where the agent gives them; a name's control characters never reach the terminal.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "7 left 2880x1800 main");
  EXPECT_EQ(lines[1].find('\x1b'), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find('\x07'), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[1].starts_with("9 B")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" 800x600")) << lines[1];
  EXPECT_EQ(lines[2], "3 - 2x1");
}

TEST(DisplaysMessage, OtherTextsAreNotItAndABrokenListFails) {
  for (const char* other : {R"({"type":"clipboard","text":"x"})", "not json", "[1]"}) {
    EXPECT_FALSE(parseDisplaysMessage(other)) << other;
  }
  for (const char* broken :
       {R"({"type":"displays"})", R"({"type":"displays","displays":[1]})",
        R"({"type":"displays","displays":[{"name":"a"}]})",
        R"({"type":"displays","displays":[{"id":"7","width":1,"height":1}]})"}) {
    try {
      parseDisplaysMessage(broken);
      ADD_FAILURE() << broken;
    } catch (const ClientError& error) {
      EXPECT_EQ(error.code(), ExitCode::agentRefused) << broken;
    }
  }
}

}  // namespace
}  // namespace vorlane::cli
