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
  EXPECT_EQ(Modifiers{}.rawValue(), 0);
}

TEST(Protocol, ModifiersFormUnionAddsOnlyMissingBits) {
  Modifiers m(16);
  m.formUnion(Modifiers{Modifiers::control, Modifiers::shift});
  m.formUnion(Modifiers::control);
  EXPECT_EQ(m.rawValue(), 28);
  EXPECT_TRUE(m.contains(Modifiers{Modifiers::control, Modifiers::shift}));
  EXPECT_FALSE(m.contains(Modifiers{Modifiers::control, Modifiers::command}));
  EXPECT_TRUE(m.contains(Modifiers{}));
}

}  // namespace
}  // namespace vorlane
