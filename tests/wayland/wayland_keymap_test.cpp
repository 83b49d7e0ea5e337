#include "platform/linux/wayland/wayland_keymap.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace vorlane {
namespace {

// What a client makes of the keymap's text: the keysym a key gives, shifted or not.
xkb_keysym_t typed(const std::string& text, std::uint32_t key, bool shift) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                 XKB_KEYMAP_COMPILE_NO_FLAGS),
      xkb_keymap_unref);
  if (!keymap) return XKB_KEY_NoSymbol;
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                               xkb_state_unref);
  if (shift)
    xkb_state_update_mask(state.get(),
                          1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT), 0, 0, 0,
                          0, 0);
  return xkb_state_key_get_one_sym(state.get(), key + 8);
}

TEST(WaylandKeymap, LayoutKeysNeedNoNewKeymap) {
  auto keymap = platform::WaylandKeymap::create();
  ASSERT_TRUE(keymap);
  struct Case {
    xkb_keysym_t keysym;
    std::uint32_t key;  // evdev
    bool shift;
  };
  const Case cases[] = {
      {XKB_KEY_a, 30, false},       {XKB_KEY_A, 30, true},          {XKB_KEY_1, 2, false},
      {XKB_KEY_exclam, 2, true},    {XKB_KEY_Return, 28, false},    {XKB_KEY_space, 57, false},
      {XKB_KEY_Escape, 1, false},   {XKB_KEY_BackSpace, 14, false}, {XKB_KEY_Left, 105, false},
      {XKB_KEY_Delete, 111, false}, {XKB_KEY_Next, 109, false},
  };
  const std::string before = keymap->text();
  for (const auto& c : cases) {
    bool changed = true;
    auto stroke = keymap->strokeFor(c.keysym, changed);
    ASSERT_TRUE(stroke) << c.keysym;
    EXPECT_EQ(stroke->key, c.key) << c.keysym;
    EXPECT_EQ(stroke->shift, c.shift) << c.keysym;
    EXPECT_FALSE(changed) << c.keysym;
    EXPECT_EQ(typed(keymap->text(), stroke->key, stroke->shift), c.keysym);
  }
  EXPECT_EQ(keymap->text(), before);
  EXPECT_NE(keymap->shiftMask(), 0u);
  EXPECT_NE(keymap->controlMask(), 0u);
  EXPECT_NE(keymap->altMask(), 0u);
}

TEST(WaylandKeymap, OtherCharactersTakeSpareKeysThatKeepTheirPlace) {
  auto keymap = platform::WaylandKeymap::create();
  ASSERT_TRUE(keymap);
  const xkb_keysym_t euro = XKB_KEY_EuroSign, eacute = XKB_KEY_eacute;
  const xkb_keysym_t emoji = xkb_utf32_to_keysym(0x1F600);

  bool changed = false;
  auto first = keymap->strokeFor(euro, changed);
  ASSERT_TRUE(first);
  EXPECT_TRUE(changed);
  EXPECT_LE(first->key + 8, 255u);  // reachable by XWayland clients too
  EXPECT_EQ(typed(keymap->text(), first->key, false), euro);

  auto second = keymap->strokeFor(eacute, changed);
  auto third = keymap->strokeFor(emoji, changed);
  ASSERT_TRUE(second && third);
  EXPECT_TRUE(changed);
  // Every character placed so far still types in the newest keymap.
  EXPECT_EQ(typed(keymap->text(), first->key, false), euro);
  EXPECT_EQ(typed(keymap->text(), second->key, false), eacute);
  EXPECT_EQ(typed(keymap->text(), third->key, false), emoji);
  // The layout's own keys are untouched.
  EXPECT_EQ(typed(keymap->text(), 30, false), XKB_KEY_a);

  // Asked again, a placed character needs no new keymap.
  auto again = keymap->strokeFor(euro, changed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(changed);
  EXPECT_EQ(again->key, first->key);
}

TEST(WaylandKeymap, WhenEverySpareKeyIsTakenTheLeastRecentlyUsedIsReused) {
  auto keymap = platform::WaylandKeymap::create();
  ASSERT_TRUE(keymap);
  bool changed = false;
  // Greek, Cyrillic and CJK letters: far more characters than spare keys.
  std::vector<std::pair<xkb_keysym_t, std::uint32_t>> placed;
  for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c) {
    xkb_keysym_t keysym = xkb_utf32_to_keysym(c);
    auto stroke = keymap->strokeFor(keysym, changed);
    ASSERT_TRUE(stroke) << std::hex << static_cast<std::uint32_t>(c);
    placed.push_back({keysym, stroke->key});
    // The character just placed types, whatever it displaced.
    ASSERT_EQ(typed(keymap->text(), stroke->key, false), keysym)
        << std::hex << static_cast<std::uint32_t>(c);
  }
  // The newest ones are all still there.
  for (std::size_t i = placed.size() - 5; i < placed.size(); ++i)
    EXPECT_EQ(typed(keymap->text(), placed[i].second, false), placed[i].first);
  EXPECT_FALSE(keymap->strokeFor(XKB_KEY_NoSymbol, changed));
}

}  // namespace
}  // namespace vorlane
