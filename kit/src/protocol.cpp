#include "vorlane/protocol.hpp"

#include <utility>

namespace vorlane {
namespace {

constexpr std::array<std::pair<SpecialKey, std::string_view>, 14> kSpecialKeyNames{{
    {SpecialKey::returnKey, "return"},
    {SpecialKey::tab, "tab"},
    {SpecialKey::space, "space"},
    {SpecialKey::escape, "escape"},
    {SpecialKey::deleteKey, "delete"},
    {SpecialKey::forwardDelete, "forward_delete"},
    {SpecialKey::up, "up"},
    {SpecialKey::down, "down"},
    {SpecialKey::left, "left"},
    {SpecialKey::right, "right"},
    {SpecialKey::home, "home"},
    {SpecialKey::end, "end"},
    {SpecialKey::pageUp, "page_up"},
    {SpecialKey::pageDown, "page_down"},
}};

}  // namespace

const std::array<SpecialKey, 14> SpecialKeys::allCases = [] {
  std::array<SpecialKey, 14> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kSpecialKeyNames[i].first;
  return keys;
}();

std::string_view rawValue(MouseButton button) {
  return button == MouseButton::left ? "left" : "right";
}

std::optional<MouseButton> mouseButtonFromRaw(std::string_view raw) {
  if (raw == "left") return MouseButton::left;
  if (raw == "right") return MouseButton::right;
  return std::nullopt;
}

std::string_view rawValue(SpecialKey key) {
  return kSpecialKeyNames[static_cast<std::size_t>(key)].second;
}

std::optional<SpecialKey> specialKeyFromRaw(std::string_view raw) {
  for (const auto& [key, name] : kSpecialKeyNames) {
    if (name == raw) return key;
  }
  return std::nullopt;
}

}  // namespace vorlane
