#include "input/key_codes.hpp"

#include "input/unicode_text.hpp"

namespace vorlane {

const std::unordered_map<SpecialKey, std::uint16_t>& KeyCodes::special() {
  static const std::unordered_map<SpecialKey, std::uint16_t> table = {
      {SpecialKey::returnKey, 36}, {SpecialKey::tab, 48},    {SpecialKey::space, 49},
      {SpecialKey::deleteKey, 51}, {SpecialKey::escape, 53}, {SpecialKey::forwardDelete, 117},
      {SpecialKey::home, 115},     {SpecialKey::end, 119},   {SpecialKey::pageUp, 116},
      {SpecialKey::pageDown, 121}, {SpecialKey::left, 123},  {SpecialKey::right, 124},
      {SpecialKey::down, 125},     {SpecialKey::up, 126},
  };
  return table;
}

const KeyCodes::CharacterTable& KeyCodes::usLayout() {
  static const CharacterTable table = {
      {"a", 0},   {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},
      {"c", 8},   {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16},
      {"t", 17},  {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"=", 24},
      {"9", 25},  {"7", 26}, {"-", 27}, {"8", 28}, {"0", 29}, {"]", 30}, {"o", 31}, {"u", 32},
      {"[", 33},  {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"'", 39}, {"k", 40}, {";", 41},
      {"\\", 42}, {",", 43}, {"/", 44}, {"n", 45}, {"m", 46}, {".", 47}, {" ", 49}, {"`", 50},
  };
  return table;
}

const KeyCodes::ShiftedTable& KeyCodes::usShifted() {
  static const ShiftedTable table = {
      {"!", "1"},  {"@", "2"}, {"#", "3"},  {"$", "4"}, {"%", "5"}, {"^", "6"}, {"&", "7"},
      {"*", "8"},  {"(", "9"}, {")", "0"},  {"_", "-"}, {"+", "="}, {"{", "["}, {"}", "]"},
      {"|", "\\"}, {":", ";"}, {"\"", "'"}, {"<", ","}, {">", "."}, {"?", "/"}, {"~", "`"},
  };
  return table;
}

std::optional<std::pair<std::uint16_t, bool>> KeyCodes::ascii(std::string_view s) {
  const CharacterTable& layout = usLayout();
  if (auto hit = layout.find(s); hit != layout.end()) return std::pair{hit->second, false};

  // The cluster count is only taken for the few strings whose lower-case form is a key.
  std::string lower = lowercased(s);
  if (lower != s) {
    if (auto hit = layout.find(lower); hit != layout.end() && graphemeClusters(s).size() == 1) {
      return std::pair{hit->second, true};
    }
  }

  const ShiftedTable& shifted = usShifted();
  if (auto hit = shifted.find(s); hit != shifted.end()) {
    if (auto base = layout.find(hit->second); base != layout.end()) {
      return std::pair{base->second, true};
    }
  }
  return std::nullopt;
}

}  // namespace vorlane
