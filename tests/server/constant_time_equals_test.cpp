#include "server/constant_time_equals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlane {
namespace {

TEST(ConstantTimeEquals, Cases) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"abcdef0123456789", "abcdef0123456789", true},
      {"abcdef0123456789", "abcdef012345678X", false},  // last byte
      {"abcdef0123456789", "Xbcdef0123456789", false},  // first byte
      {"abcdef0123456789", "abcdef012345678", false},   // prefix
      {"abc", "abcd", false},
      {"", "", false},  // an empty token never authenticates
      {"", "a", false},
      {"\xc3\xa9", "\xc3\xa9", true},  // bytes, not characters
      {"\xc3\xa9", "e\xcc\x81", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(constantTimeEquals(tc.a, tc.b), tc.equal) << '"' << tc.a << "\" vs \"" << tc.b << '"';
    EXPECT_EQ(constantTimeEquals(tc.b, tc.a), tc.equal);
  }
}

}  // namespace
}  // namespace vorlane
