#include "state/token.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

namespace vorlane {
namespace {

TEST(Token, LengthAndAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto token = makeToken();
    ASSERT_EQ(token.size(), 32u);
    ASSERT_EQ(token.find_first_not_of(tokenAlphabet), std::string::npos) << token;
    // The 57-character alphabet holds a lower-case o; only I, O, l, 0 and 1 never appear.
    ASSERT_EQ(token.find_first_of("IOl01"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(tokenAlphabet.size(), 57u);
}

TEST(Token, DrawRejectsLowRemaindersAndIndexesByTheHighHalf) {
  // 2^64 mod 57 = 55: r = 0 leaves remainder 0 and must be drawn again.
  constexpr std::uint64_t max = ~std::uint64_t{0};
  std::vector<std::uint64_t> script = {0, max, std::uint64_t{1} << 63};
  std::size_t next = 0;
  auto token = makeToken([&] { return next < script.size() ? script[next++] : max; });
  // max * 57 has high half 56 (the last letter), 2^63 * 57 has high half 28.
  EXPECT_EQ(token[0], tokenAlphabet[56]);
  EXPECT_EQ(token[1], tokenAlphabet[28]);
  EXPECT_EQ(next, script.size());

  // r with r * 57 = k * 2^64 + remainder: remainder 54 (k = 27) is rejected, 55 (k = 56) kept.
  auto withRemainder = [](unsigned k, unsigned remainder) {
    return static_cast<std::uint64_t>(((static_cast<unsigned __int128>(k) << 64) + remainder) / 57);
  };
  const std::uint64_t low = withRemainder(27, 54), high = withRemainder(56, 55);
  ASSERT_EQ(static_cast<std::uint64_t>(low * 57u), 54u);
  ASSERT_EQ(static_cast<std::uint64_t>(high * 57u), 55u);
  int calls = 0;
  auto drawn = makeToken([&] {
    ++calls;
    return calls == 1 ? low : high;
  });
  EXPECT_EQ(drawn, std::string(32, tokenAlphabet[56]));
  EXPECT_EQ(calls, 33);  // the first draw was rejected, the rest accepted
}

TEST(Token, CharactersAreUniform) {
  // Chi-square over 57 cells, 56 degrees of freedom. The 1e-6 upper tail of chi2(56) is about
  // 121.35, so a correct generator fails this less than once in a million runs.
  constexpr int tokens = 20000;
  std::array<int, 57> counts{};
  for (int i = 0; i < tokens; ++i)
    for (char c : makeToken()) ++counts[tokenAlphabet.find(c)];
  double expected = tokens * 32.0 / 57.0, chi2 = 0;
  for (int n : counts) chi2 += (n - expected) * (n - expected) / expected;
  EXPECT_LT(chi2, 121.35);
}

TEST(Token, CodePointCount) {
  EXPECT_EQ(codePointCount(""), 0u);
  EXPECT_EQ(codePointCount("abc"), 3u);
  EXPECT_EQ(codePointCount("\u00e9\u20ac\U0001F600"), 3u);
}

}  // namespace
}  // namespace vorlane
