#include "input/key_codes.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorlane {
namespace {

TEST(KeyCodes, TablesCoverTheUsLayout) {
  EXPECT_EQ(KeyCodes::special().size(), 14u);
  for (SpecialKey k : SpecialKeys::allCases) EXPECT_TRUE(KeyCodes::special().contains(k));
  EXPECT_EQ(KeyCodes::usLayout().size(), 48u);
  // Two characters on one key would be a typo in the table.
  std::set<std::uint16_t> codes;
  for (const auto& [character, code] : KeyCodes::usLayout()) codes.insert(code);
  EXPECT_EQ(codes.size(), 48u);
  EXPECT_FALSE(codes.contains(10) || codes.contains(36) || codes.contains(48));
  EXPECT_EQ(KeyCodes::usShifted().size(), 21u);
  for (const auto& [shifted, base] : KeyCodes::usShifted()) {
    EXPECT_TRUE(KeyCodes::usLayout().contains(base)) << shifted;
  }
}

TEST(KeyCodes, SpecialKeysAreTheMacCodes) {
  const std::pair<SpecialKey, std::uint16_t> cases[] = {
      {SpecialKey::returnKey, 36}, {SpecialKey::tab, 48},    {SpecialKey::space, 49},
      {SpecialKey::deleteKey, 51}, {SpecialKey::escape, 53}, {SpecialKey::forwardDelete, 117},
      {SpecialKey::home, 115},     {SpecialKey::end, 119},   {SpecialKey::pageUp, 116},
      {SpecialKey::pageDown, 121}, {SpecialKey::left, 123},  {SpecialKey::right, 124},
      {SpecialKey::down, 125},     {SpecialKey::up, 126},
  };
  for (auto [k, code] : cases) EXPECT_EQ(KeyCodes::special().at(k), code) << rawValue(k);
}

TEST(KeyCodes, AsciiFindsTheKeyAndShift) {
  using Hit = std::optional<std::pair<std::uint16_t, bool>>;
  const std::pair<const char*, Hit> cases[] = {
      {"a", Hit{{0, false}}},       {"A", Hit{{0, true}}},    {"Z", Hit{{6, true}}},
      {"1", Hit{{18, false}}},      {"!", Hit{{18, true}}},   {"~", Hit{{50, true}}},
      {"`", Hit{{50, false}}},      {" ", Hit{{49, false}}},  {"\"", Hit{{39, true}}},
      {"|", Hit{{42, true}}},       {"\\", Hit{{42, false}}}, {"?", Hit{{44, true}}},
      {"\u00e9", std::nullopt},     // é
      {"\u00c9", std::nullopt},     // É lower-cases to é, which no key has
      {"\u212a", Hit{{40, true}}},  // the Kelvin sign lower-cases to k
      {"ab", std::nullopt},         {"AB", std::nullopt},     {"", std::nullopt},
      {"\n", std::nullopt},         {"\r", std::nullopt},     {"\t", std::nullopt},
      {"\U0001F600", std::nullopt},
  };
  for (const auto& [s, expected] : cases) EXPECT_EQ(KeyCodes::ascii(s), expected) << s;
}

}  // namespace
}  // namespace vorlane
