#include "terminal_answers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlane::cli {
namespace {

using namespace std::chrono_literals;

TEST(TerminalAnswers, TellsAnswersFromKeys) {
  for (std::string_view answer :
       {"\x1b[12;40R", "\x1b[?12;40R",                                    // cursor position
        "\x1b[?62;22c", "\x1b[?1;2c", "\x1b[>84;0;0c", "\x1b[>0;276;0c",  // attributes
        "\x1b[0n", "\x1b[?12;2$y", "\x1b[4;2$y",                          // status, modes
        "\x1b[8;24;80t", "\x1b[4;600;800t", "\x1b[?0u", "\x1b[2;1;1;128;128;1;0x",
        "\x1bP1$r0m\x1b\\", "\x1bP>|xterm.js(5.3.0)\x1b\\", "\x1bP1+r544e=787465726d\x1b\\",
        "\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1b]10;rgb:e7e7/e9e9/eeee\x07",
        "\x1b_Gi=31;OK\x1b\\"}) {
    EXPECT_TRUE(isTerminalAnswer(answer)) << testing::PrintToString(std::string(answer));
  }
  for (std::string_view key : {"\x1b[A", "\x1b[1;5D", "\x1b[2~", "\x1b[15~", "\x1b[200~",
                               "\x1b[<0;10;5M", "\x1b[I", "\x1b[O", "\x1b[97;5u", "\x1b[Z"}) {
    EXPECT_FALSE(isTerminalAnswer(key)) << testing::PrintToString(std::string(key));
  }
}

const std::string answers = "\x1b[2;1R\x1b[>84;0;0c\x1b]11;rgb:0000/0000/0000\x07";

TEST(TerminalAnswers, DropsAnswersUntilAMomentAfterAReplayThatAskedThenPassesAll) {
  const auto start = TerminalAnswerFilter::Clock::now();
  TerminalAnswerFilter filter;
  // Before and while the replay is written, keys pass and answers do not.
  EXPECT_EQ(filter.pass("ls" + answers + " -l\r", start), "ls -l\r");
  filter.outputWritten("old output\x1b[6n\x1b[>c\x1b]11;?\x07", start + 1s);
  EXPECT_EQ(filter.pass(answers + "\x1b[A\x1b", start + 1500ms), "\x1b[A\x1b")
      << "an arrow and a lone Esc are keys";
  // A sequence cut by the end of a read is not held back.
  EXPECT_EQ(filter.pass("\x1b[2;", start + 1500ms), "\x1b[2;");
  // Later output does not reopen the window.
  filter.outputWritten("\x1b[6n", start + 1900ms);
  // Then a live program's own questions get their answers.
  EXPECT_EQ(filter.pass(answers, start + 2s + 1ms), answers);
}

TEST(TerminalAnswers, AFirstOutputThatAsksNothingLeavesEveryAnswerToTheShell) {
  const auto start = TerminalAnswerFilter::Clock::now();
  TerminalAnswerFilter filter;
  filter.outputWritten("\x1b[31mprompt$ \x1b[0m", start);
  // vim, started at once, is answered.
  EXPECT_EQ(filter.pass(answers, start + 10ms), answers);
}

}  // namespace
}  // namespace vorlane::cli
