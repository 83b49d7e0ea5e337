#include "platform/linux/keysyms/keysym_table.hpp"

#include <X11/keysym.h>

#include <unordered_map>

#include "input/key_codes.hpp"

namespace vorlane::platform {

KeySym keysymForKey(SpecialKey key) {
  switch (key) {
    case SpecialKey::returnKey:
      return XK_Return;
    case SpecialKey::tab:
      return XK_Tab;
    case SpecialKey::space:
      return XK_space;
    case SpecialKey::deleteKey:
      return XK_BackSpace;
    case SpecialKey::escape:
      return XK_Escape;
    case SpecialKey::forwardDelete:
      return XK_Delete;
    case SpecialKey::home:
      return XK_Home;
    case SpecialKey::end:
      return XK_End;
    case SpecialKey::pageUp:
      return XK_Prior;
    case SpecialKey::pageDown:
      return XK_Next;
    case SpecialKey::left:
      return XK_Left;
    case SpecialKey::right:
      return XK_Right;
    case SpecialKey::down:
      return XK_Down;
    case SpecialKey::up:
      return XK_Up;
  }
  return NoSymbol;
}

KeySym keysymForMacKeyCode(std::uint16_t code) {
  // Read back from the injector's own tables, so the two cannot disagree about a key.
  static const std::unordered_map<std::uint16_t, KeySym> byCode = [] {
    std::unordered_map<std::uint16_t, KeySym> table;
    for (const auto& [key, keyCode] : KeyCodes::special())
      table.emplace(keyCode, keysymForKey(key));
    for (const auto& [character, keyCode] : KeyCodes::usLayout()) {
      table.emplace(keyCode, keysymForCodePoint(static_cast<unsigned char>(character.front())));
    }
    return table;
  }();
  auto hit = byCode.find(code);
  return hit != byCode.end() ? hit->second : NoSymbol;
}

KeySym keysymForCodePoint(char32_t c) {
  switch (c) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0A:
    case 0x0D:
      return XK_Return;
    case 0x1B:
      return XK_Escape;
    case 0x7F:
      return XK_Delete;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x80 && c < 0xA0)) return NoSymbol;
  if (c <= 0xFF) return c;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE) return NoSymbol;
  return 0x01000000 | c;
}

std::vector<char32_t> codePointsOf(const std::u16string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u < 0xD800 || u > 0xDFFF) {
      out.push_back(u);
    }
  }
  return out;
}

}  // namespace vorlane::platform
