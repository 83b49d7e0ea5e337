#include "printable.hpp"

#include <gtest/gtest.h>

namespace vorlane::cli {
namespace {

TEST(Printable, ControlsAndBrokenUtf8BecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"plain name-1.2_x", "plain name-1.2_x"},
      {"Büro 東京 🙂", "Büro 東京 🙂"},
      {"\x1b]0;title\x07", r + "]0;title" + r},
      {"line\nvorlane: fake", "line" + r + "vorlane: fake"},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\r\t\x7f", r + r + r},
      {"\xC2\x9B[2J", r + "[2J"},           // CSI as a C1 control
      {"\xC2\xA0", "\xC2\xA0"},             // no-break space is printable
      {"\x9B[2J", r + "[2J"},               // a lone 8-bit CSI is not UTF-8
      {"\xC0\x9B", r + r},                  // overlong form of ESC
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xE6\x9D", r + r},                  // cut short
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vorlane::cli
