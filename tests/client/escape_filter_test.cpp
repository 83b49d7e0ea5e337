#include "escape_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::cli {
namespace {

struct EscapeCase {
  std::vector<std::string> reads;  // as they arrive from the terminal
  std::string forwarded;
  bool disconnect;
};

TEST(EscapeFilter, RecognisesEscapesOnlyAtTheStartOfALine) {
  const std::vector<EscapeCase> cases{
      {{"~."}, "", true},                     // before anything was typed
      {{"ls\r~."}, "ls\r", true},             // after Enter
      {{"ls\n~."}, "ls\n", true},             // a pipe's line feed counts as Enter
      {{"ls\r~", "."}, "ls\r", true},         // split across reads
      {{"a~."}, "a~.", false},                // mid-line: plain text
      {{"\r~~"}, "\r~", false},               // ~~ sends one ~
      {{"\r~~."}, "\r~.", false},             // ... and the line is then under way
      {{"\r~x"}, "\r~x", false},              // any other character: both sent
      {{"\r~\r~."}, "\r~\r", true},           // ~ then Enter starts a new line
      {{"~.rest"}, "", true},                 // bytes after ~. are dropped
      {{"echo ~/x\r"}, "echo ~/x\r", false},  // a tilde inside a line
  };
  for (const auto& c : cases) {
    EscapeFilter filter;
    std::string forwarded;
    bool disconnect = false;
    for (const auto& read : c.reads) {
      auto result = filter.feed(read);
      forwarded += result.forward;
      if (result.disconnect) {
        disconnect = true;
        break;
      }
    }
    EXPECT_EQ(forwarded, c.forwarded) << c.reads.front();
    EXPECT_EQ(disconnect, c.disconnect) << c.reads.front();
  }
}

}  // namespace
}  // namespace vorlane::cli
