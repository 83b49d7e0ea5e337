#include "terminal/replay_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/output_ring_buffer.hpp"

namespace vorlane {
namespace {

std::string filtered(std::string_view text, VtState atStart = VtState::ground) {
  Bytes out = withoutTerminalQueries(asBytes(text), atStart);
  return std::string(asText(out));
}

// Every question a program may leave in the output, as the programs send them.
TEST(ReplayFilter, LeavesOutEveryKindOfTerminalQuery) {
  struct Query {
    std::string_view what;
    std::vector<std::string_view> forms;
  };
  const std::vector<Query> queries{
      {"device attributes", {"\x1b[c", "\x1b[0c", "\x1b[>c", "\x1b[>0c", "\x1b[=c"}},
      {"status and cursor", {"\x1b[5n", "\x1b[6n", "\x1b[?6n", "\x1b[?996n"}},
      {"modes", {"\x1b[?12$p", "\x1b[4$p", "\x1b[?2026$p"}},
      {"settings", {"\x1bP$qm\x1b\\", "\x1bP$q\"p\x1b\\", "\x1bP$q q\x1b\\"}},
      {"capabilities", {"\x1bP+q544e;636f\x1b\\"}},
      {"name and version", {"\x1b[>q", "\x1b[>0q"}},
      {"colours",
       {"\x1b]4;1;?\x07", "\x1b]4;1;?;2;?\x1b\\", "\x1b]10;?\x07", "\x1b]11;?\x1b\\",
        "\x1b]12;?\x07", "\x1b]10;?;?\x07", "\x1b]17;?\x07"}},
      {"clipboard", {"\x1b]52;c;?\x07"}},
      {"window reports",
       {"\x1b[14t", "\x1b[18t", "\x1b[19t", "\x1b[21t", "\x1b[13;2t", "\x1b[16t"}},
      {"keyboard flags", {"\x1b[?u"}},
      {"rarer reports", {"\x1b[?4m", "\x1b[?1;1S", "\x1b[1x", "\x1b[1;1;1;1;1;1*y"}},
      {"graphics", {"\x1b_Gi=31,a=q;AAAA\x1b\\"}},
      {"identify and answerback", {"\x1bZ", "\x05"}},
  };
  for (const Query& query : queries) {
    for (std::string_view form : query.forms) {
      std::string text = "before" + std::string(form) + "after";
      EXPECT_EQ(filtered(text), "beforeafter")
          << query.what << ": " << testing::PrintToString(std::string(form));
    }
  }
}

// Lookalikes that set rather than ask, and must reach the terminal unchanged.
TEST(ReplayFilter, KeepsEverythingElseByteForByte) {
  for (std::string_view kept : {
           "\x1b[?6c",
           "\x1b[31m",
           "\x1b[1;38;2;255;0;0m",
           "\x1b[2J",
           "\x1b[H",
           "\x1b[12;40H",
           "\x1b[?1049h",
           "\x1b[?25l",
           "\x1b[?2004h",
           "\x1b[?1000h",
           "\x1b[2 q",
           "\x1b[>1u",
           "\x1b[<u",
           "\x1b[=1;1u",
           "\x1b[u",
           "\x1b[s",
           "\x1b[8;24;80t",
           "\x1b[22;0t",
           "\x1b[>4;2m",
           "\x1b[>1n",
           "\x1b]0;?\x07",
           "\x1b]2;vim ?\x07",
           "\x1b]11;rgb:0000/0000/0000\x07",
           "\x1b]8;;http://x/?a=1\x1b\\",
           "\x1b(B",
           "\x1b=",
           "\x1bP1$r0m\x1b\\",
           "\x1b_Gf=100,a=T;AAAA\x1b\\",
           "caf\xc3\xa9 \xe2\x94\x80",
           "\r\n\t\x07",
       }) {
    std::string text = "a" + std::string(kept) + "b";
    EXPECT_EQ(filtered(text), text) << testing::PrintToString(std::string(kept));
  }
}

TEST(ReplayFilter, FollowsTheParserThroughBrokenAndUnfinishedSequences) {
  struct Case {
    std::string_view in, out;
  };
  for (Case c : {
           // An ESC starts afresh: the first sequence is dropped by the terminal, the second asks.
           Case{"\x1b[1\x1b[6nz", "z"},
           // CAN aborts the query, whose rest is printed as text: nothing asks.
           Case{"\x1b[6\x18nz", "\x1b[6\x18nz"},
           // A string ended by the next sequence's ESC still asks.
           Case{"\x1b]11;?\x1b[31mz", "\x1b[31mz"},
           // C0 controls inside a sequence do not end it.
           Case{"\x1b[\r6nz", "z"},
           // What a left-out query leaves behind never joins into a new sequence.
           Case{"\x1b[\x1b[6n6n", "6n"},
           Case{"\x1b]0;title\x1b[6nmore", "\x1b]0;title\x1b\\more"},
           Case{"\x1b]0;title\x1b\x1b[6nmore", "\x1b]0;title\x1b\\more"},
           Case{"\x1b]0;title\x1b[31m", "\x1b]0;title\x1b[31m"},
           // Nor do C0 controls, which act in place (ENQ, which asks, is left out everywhere).
           Case{"\x1b]11\x05;?\x07z", "z"},
           Case{"\x1b[31\x05m", "\x1b[31m"},
           // Bytes from 0x80 up inside a query do not hide it.
           Case{"\x1b[\xc2\xa0"
                "6nz",
                "z"},
           // A sequence still open at the end is completed by the live output: kept.
           Case{"ab\x1b[6", "ab\x1b[6"},
           Case{"ab\x1b]11;?", "ab\x1b]11;?"},
       }) {
    EXPECT_EQ(filtered(c.in), c.out) << testing::PrintToString(std::string(c.in));
  }
}

// Taking out one query can join what stood around it into another (the fuzzer's find: ENQ
// and ESC ESC runs between OSC colour queries); the result asks nothing, so a second pass over
// it changes nothing.
TEST(ReplayFilter, WhatRemainsAfterAQueryIsLeftOutAsksNothing) {
  const std::uint8_t bytes[] = {0x1b, 0x5d, 0x1b, 0x1b, 0x40, 0x05, 0x5b, 0x76, 0x1b, 0x5d, 0x31,
                                0x32, 0x3d, 0x41, 0x00, 0x00, 0x1b, 0x1b, 0x1b, 0x40, 0x5d, 0x31,
                                0x32, 0x3d, 0x41, 0x00, 0x00, 0x1b, 0x1b, 0x1b, 0x40, 0x05, 0x5b,
                                0x76, 0x1b, 0x55, 0x34, 0x38, 0x3d, 0x41, 0x00, 0x00, 0x1b, 0x1b,
                                0x05, 0x5a, 0x76, 0x1b, 0x5d, 0x32, 0x34, 0x3d, 0x41, 0x00, 0x00,
                                0x1b, 0x72, 0x40, 0x05, 0x5b, 0x2a, 0x6d};
  const std::string in(reinterpret_cast<const char*>(bytes), sizeof bytes);
  std::string once = "a" + filtered(in, VtState::string);
  EXPECT_EQ(filtered(once), once) << testing::PrintToString(in);
}

TEST(ReplayFilter, StartsAfterTheSequenceOrCharacterTheCutFellInside) {
  struct Case {
    VtState state;
    std::string_view in, out;
  };
  for (Case c : {
           Case{VtState::csi, "8;2;255;0;0mtext", "text"},
           Case{VtState::escape, "[6ntext", "text"},
           Case{VtState::escapeIntermediate, "Btext", "text"},
           Case{VtState::osc, "11;?\x07text", "text"},
           Case{VtState::osc, "title\x1b\\text", "text"},
           Case{VtState::dcsHeader, "$qm\x1b\\text", "text"},
           Case{VtState::string, "#0;2;0;0;0#0~~\x1b\\text\x1b[6n", "text"},
           Case{VtState::string, "still inside", ""},
           Case{VtState::ground, "\x94\x80text", "text"},
           Case{VtState::ground, "\x1b[31mtext", "\x1b[31mtext"},
       }) {
    EXPECT_EQ(filtered(c.in, c.state), c.out) << testing::PrintToString(std::string(c.in));
  }
}

TEST(ReplayFilter, TellsTheStateAfterARun) {
  struct Case {
    VtState from;
    std::string_view run;
    VtState want;
  };
  for (Case c : {
           Case{VtState::ground, "plain text", VtState::ground},
           Case{VtState::ground, "a\x1b", VtState::escape},
           Case{VtState::ground, "a\x1b(", VtState::escapeIntermediate},
           Case{VtState::ground, "a\x1b[1;3", VtState::csi},
           Case{VtState::ground, "a\x1b[1;31mb", VtState::ground},
           Case{VtState::ground, "\x1b]0;a title", VtState::osc},
           Case{VtState::ground, "\x1b]0;a title\x07more", VtState::ground},
           Case{VtState::ground, "\x1bP1$", VtState::dcsHeader},
           Case{VtState::ground, "\x1bPq#0;2;0", VtState::string},
           Case{VtState::osc, "more of the title", VtState::osc},
           Case{VtState::osc,
                "end\x07"
                "after",
                VtState::ground},
           Case{VtState::string, "sixel data\x1b\\after", VtState::ground},
           Case{VtState::csi, "1;2", VtState::csi},
           Case{VtState::csi, "1\x18", VtState::ground},
           Case{VtState::string, "\x1b[31m\x1b]0;t", VtState::osc},
       }) {
    EXPECT_EQ(vtStateAfter(c.from, asBytes(c.run)), c.want)
        << testing::PrintToString(std::string(c.run));
  }
}

// The ring buffer cuts wherever its capacity says; the replay still begins on a clean byte.
TEST(ReplayFilter, AReplayOfATrimmedBufferStartsAfterTheCutSequence) {
  const std::string colour = "\x1b[38;2;255;128;0m";
  OutputRingBuffer buffer(64);
  std::string text;
  while (text.size() < 200) text += colour + "x\xe2\x94\x80" + "\x1b]0;title\x07";
  // Every cut position lands somewhere else in the pattern.
  for (std::size_t extra = 0; extra < 40; ++extra) {
    OutputRingBuffer ring(64);
    ring.append(asBytes(text));
    ring.append(asBytes(std::string(extra, 'y') + "\x1b[6n" + "end"));
    std::string replay(asText(withoutTerminalQueries(ring.storage, ring.stateAtStart)));
    EXPECT_TRUE(replay.starts_with(colour) || replay.starts_with("x") ||
                replay.starts_with("\xe2\x94\x80") || replay.starts_with("\x1b]0;title\x07") ||
                replay.starts_with("y"))
        << extra << ": " << testing::PrintToString(replay);
    EXPECT_TRUE(replay.ends_with("yend") || replay.ends_with("\x07"
                                                             "end"))
        << extra;
    EXPECT_EQ(replay.find("\x1b[6n"), std::string::npos);
  }
  buffer.append(asBytes(text));
  buffer.clear();
  EXPECT_EQ(buffer.stateAtStart, VtState::ground) << "a new shell's output starts clean";
}

}  // namespace
}  // namespace vorlane
