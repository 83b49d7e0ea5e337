#include "key_combo.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vorlane::cli {

namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::optional<Modifiers> modifierNamed(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Modifiers>, 10> names{{
      {"cmd", Modifiers::command},
      {"command", Modifiers::command},
      {"super", Modifiers::command},
      {"meta", Modifiers::command},
      {"alt", Modifiers::option},
      {"option", Modifiers::option},
      {"opt", Modifiers::option},
      {"ctrl", Modifiers::control},
      {"control", Modifiers::control},
      {"shift", Modifiers::shift},
  }};
  std::string key = lowered(name);
  for (auto [n, modifier] : names) {
    if (n == key) return modifier;
  }
  return std::nullopt;
}

// Wire names ("page_up") and the spellings people type for them.
std::optional<SpecialKey> specialKeyNamed(std::string_view name) {
  std::string key = lowered(name);
  std::replace(key.begin(), key.end(), '-', '_');
  if (auto wire = specialKeyFromRaw(key)) return wire;
  static constexpr std::array<std::pair<std::string_view, SpecialKey>, 12> aliases{{
      {"enter", SpecialKey::returnKey},
      {"ret", SpecialKey::returnKey},
      {"esc", SpecialKey::escape},
      {"backspace", SpecialKey::deleteKey},
      {"bksp", SpecialKey::deleteKey},
      {"del", SpecialKey::forwardDelete},
      {"forwarddelete", SpecialKey::forwardDelete},
      {"pageup", SpecialKey::pageUp},
      {"pgup", SpecialKey::pageUp},
      {"pagedown", SpecialKey::pageDown},
      {"pgdn", SpecialKey::pageDown},
      {"spacebar", SpecialKey::space},
  }};
  for (auto [n, k] : aliases) {
    if (n == key) return k;
  }
  return std::nullopt;
}

// The number of bytes of the UTF-8 sequence `text` starts with, or 0 when it is not one.
std::size_t utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

KeyComboResult parseKeyCombo(std::string_view combo) {
  Modifiers modifiers;
  std::string_view rest = combo;
  // A modifier is a name before a '+'; whatever follows the last one is the key, so "ctrl++"
  // is Control with the plus key.
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus > 0;
       plus = rest.find('+')) {
    auto modifier = modifierNamed(rest.substr(0, plus));
    if (!modifier)
      return {std::nullopt, "unknown modifier \"" + std::string(rest.substr(0, plus)) + "\""};
    modifiers.formUnion(*modifier);
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return {std::nullopt, "no key after the modifiers"};
  if (auto special = specialKeyNamed(rest)) return {client::Key{*special, modifiers}, {}};
  // One character, as typed: a capital letter is pressed with Shift by the agent.
  if (utf8Length(rest) == rest.size()) return {client::CharKey{std::string(rest), modifiers}, {}};
  return {std::nullopt, "unknown key \"" + std::string(rest) + "\""};
}

std::string keyComboHelp() {
  return "modifiers: ctrl (control), alt (option, opt), cmd (command, super, meta), shift\n"
         "keys: return (enter), tab, space, escape (esc), delete (backspace),\n"
         "      forward_delete (del), up, down, left, right, home, end, page_up, page_down,\n"
         "      or one character\n";
}

}  // namespace vorlane::cli
