// The keysyms the X11 and Wayland layers type for the keys the injector posts by code.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "platform/linux/keysyms/keysym_table.hpp"

#include <X11/keysym.h>

#include "input/key_codes.hpp"

namespace vorlane {
namespace {

TEST(KeysymTable, EveryNamedKeyTypesItsOwnKeysym) {
  const std::pair<SpecialKey, KeySym> expected[] = {
      {SpecialKey::returnKey, XK_Return}, {SpecialKey::tab, XK_Tab},
      {SpecialKey::space, XK_space},      {SpecialKey::deleteKey, XK_BackSpace},
      {SpecialKey::escape, XK_Escape},    {SpecialKey::forwardDelete, XK_Delete},
      {SpecialKey::home, XK_Home},        {SpecialKey::end, XK_End},
      {SpecialKey::pageUp, XK_Prior},     {SpecialKey::pageDown, XK_Next},
      {SpecialKey::left, XK_Left},        {SpecialKey::right, XK_Right},
      {SpecialKey::down, XK_Down},        {SpecialKey::up, XK_Up},
  };
  ASSERT_EQ(std::size(expected), KeyCodes::special().size());
  for (const auto& [key, keysym] : expected) {
    EXPECT_EQ(platform::keysymForKey(key), keysym) << static_cast<int>(key);
    EXPECT_EQ(platform::keysymForMacKeyCode(KeyCodes::special().at(key)), keysym)
        << static_cast<int>(key);
  }
}

TEST(KeysymTable, EveryCharacterKeyTypesItsCharacterAndOtherCodesNothing) {
  for (const auto& [character, code] : KeyCodes::usLayout()) {
    EXPECT_EQ(platform::keysymForMacKeyCode(code), static_cast<KeySym>(character.front()))
        << character;
  }
  EXPECT_EQ(platform::keysymForMacKeyCode(0), static_cast<KeySym>(XK_a));
  EXPECT_EQ(platform::keysymForMacKeyCode(50), static_cast<KeySym>(XK_grave));
  for (std::uint16_t unused : {10, 52, 54, 118, 127, 0xFFFF}) {
    EXPECT_EQ(platform::keysymForMacKeyCode(unused), static_cast<KeySym>(NoSymbol)) << unused;
  }
}

}  // namespace
}  // namespace vorlane
