#include "vorlane/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlane {
namespace {

TEST(Protocol, Constants) {
  EXPECT_EQ(VorlaneProtocol::defaultPort, 7878);
  EXPECT_EQ(VorlaneProtocol::version, "1");
}

TEST(Protocol, SpecialKeysInTableOrderWithRawValues) {
  const std::string_view raw[] = {"return",         "tab", "space",   "escape",   "delete",
                                  "forward_delete", "up",  "down",    "left",     "right",
                                  "home",           "end", "page_up", "page_down"};
  ASSERT_EQ(SpecialKeys::allCases.size(), std::size(raw));
  EXPECT_EQ(SpecialKeys::allCases.front(), SpecialKey::returnKey);
  EXPECT_EQ(SpecialKeys::allCases[4], SpecialKey::deleteKey);
  EXPECT_EQ(SpecialKeys::allCases.back(), SpecialKey::pageDown);
  for (std::size_t i = 0; i < std::size(raw); ++i) {
    EXPECT_EQ(rawValue(SpecialKeys::allCases[i]), raw[i]);
    EXPECT_EQ(specialKeyFromRaw(raw[i]), SpecialKeys::allCases[i]);
  }
  for (const auto* bad : {"Return", "enter", "page-up", "", " tab", "pageUp"}) {
    EXPECT_FALSE(specialKeyFromRaw(bad)) << bad;
  }
}

TEST(Protocol, MouseButtonRawValues) {
  EXPECT_EQ(rawValue(MouseButton::left), "left");
  EXPECT_EQ(rawValue(MouseButton::right), "right");
  EXPECT_EQ(mouseButtonFromRaw("left"), MouseButton::left);
  EXPECT_EQ(mouseButtonFromRaw("right"), MouseButton::right);
  for (const auto* bad : {"middle", "Left", "", "right "}) EXPECT_FALSE(mouseButtonFromRaw(bad));
}

TEST(Protocol, ModifiersKeepEveryBit) {
  const Modifiers unknown(16);
  EXPECT_EQ(unknown.rawValue(), 16);
  for (const auto m :
       {Modifiers::command, Modifiers::option, Modifiers::control, Modifiers::shift}) {
    EXPECT_FALSE(unknown.contains(m));
  }
  EXPECT_EQ(Modifiers(-1).rawValue(), -1);
  EXPECT_EQ((Modifiers{Modifiers::command, Modifiers::shift}).rawValue(), 9);
  EXPECT_TRUE(Modifiers{}.isEmpty());
}

TEST(Protocol, ModifiersSetAlgebra) {
  const Modifiers cs{Modifiers::command, Modifiers::shift};
  const Modifiers co{Modifiers::command, Modifiers::option};
  EXPECT_EQ(cs.unionWith(co).rawValue(), 11);
  EXPECT_EQ(cs.intersection(co), Modifiers::command);
  EXPECT_EQ(cs.symmetricDifference(co).rawValue(), 10);
  EXPECT_EQ(cs.subtracting(co), Modifiers::shift);
  EXPECT_TRUE(cs.isSuperset(Modifiers::shift));
  EXPECT_TRUE(Modifiers::shift.isSubset(cs));
  EXPECT_TRUE(Modifiers::shift.isStrictSubset(cs));
  EXPECT_FALSE(cs.isStrictSubset(cs));
  EXPECT_TRUE(cs.isDisjoint(Modifiers{Modifiers::option, Modifiers::control}));
  EXPECT_FALSE(cs.isDisjoint(co));

  Modifiers m;
  EXPECT_TRUE(m.insert(Modifiers::control));
  EXPECT_FALSE(m.insert(Modifiers::control));
  EXPECT_EQ(m.update(Modifiers::control), Modifiers::control);
  EXPECT_EQ(m.update(Modifiers::option), std::nullopt);
  EXPECT_EQ(m.rawValue(), 6);
  EXPECT_EQ(m.remove(Modifiers::shift), std::nullopt);
  EXPECT_EQ(m.remove(co), Modifiers::option);
  EXPECT_EQ(m, Modifiers::control);
  m.formSymmetricDifference(cs);
  EXPECT_EQ(m.rawValue(), 13);
  m.subtract(Modifiers::command);
  m.formIntersection(Modifiers(12));
  EXPECT_EQ(m.rawValue(), 12);
}

}  // namespace
}  // namespace vorlane
