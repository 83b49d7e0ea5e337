#include "key_combo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::cli {
namespace {

TEST(KeyCombo, NamedKeysAndCharactersWithModifiers) {
  const Modifiers none;
  const std::vector<std::pair<std::string, ClientMessage>> cases{
      {"return", client::Key{SpecialKey::returnKey, none}},
      {"Enter", client::Key{SpecialKey::returnKey, none}},
      {"shift+tab", client::Key{SpecialKey::tab, Modifiers::shift}},
      {"page_down", client::Key{SpecialKey::pageDown, none}},
      {"page-up", client::Key{SpecialKey::pageUp, none}},
      {"backspace", client::Key{SpecialKey::deleteKey, none}},
      {"ctrl+alt+t", client::CharKey{"t", {Modifiers::control, Modifiers::option}}},
      {"cmd+c", client::CharKey{"c", Modifiers::command}},
      {"Ctrl+Shift+Esc", client::Key{SpecialKey::escape, {Modifiers::control, Modifiers::shift}}},
      {"T", client::CharKey{"T", none}},  // the agent adds Shift for a capital
      {"ctrl++", client::CharKey{"+", Modifiers::control}},
      {"+", client::CharKey{"+", none}},
      {"alt+\xC3\xA9", client::CharKey{"\xC3\xA9", Modifiers::option}},  // one UTF-8 character
  };
  for (const auto& [combo, expected] : cases) {
    auto result = parseKeyCombo(combo);
    ASSERT_TRUE(result.message) << combo << ": " << result.error;
    EXPECT_EQ(*result.message, expected) << combo;
  }
}

TEST(KeyCombo, RejectsWhatNoKeyIs) {
  for (std::string combo : {"", "ctrl+", "hyper+t", "f13", "ctrl+ab", "\xC3"}) {
    auto result = parseKeyCombo(combo);
    EXPECT_FALSE(result.message) << combo;
    EXPECT_FALSE(result.error.empty()) << combo;
  }
}

TEST(KeyCombo, EveryProtocolKeyIsAcceptedAndListedInTheHelp) {
  const std::string help = keyComboHelp();
  for (const auto key : SpecialKeys::allCases) {
    const std::string name(rawValue(key));
    const auto result = parseKeyCombo(name);
    ASSERT_TRUE(result.message) << name;
    EXPECT_EQ(*result.message, ClientMessage(client::Key{key, Modifiers{}})) << name;
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vorlane::cli
