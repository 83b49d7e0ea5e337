#include "unicode_space.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorlane::detail {
namespace {

// The code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Decodes the UTF-8 sequence at the start of `text`; `length` 0 when it is not well formed.
char32_t decode(std::string_view text, std::size_t& length) {
  length = 0;
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t c = b(0);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) {
    length = 1;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = n;
  return cp;
}

}  // namespace

std::size_t whiteSpaceLength(std::string_view text) {
  std::size_t length;
  const char32_t cp = decode(text, length);
  if (length == 0) return 0;
  return std::binary_search(kWhiteSpace.begin(), kWhiteSpace.end(), cp) ? length : 0;
}

std::size_t characterLength(std::string_view text) {
  std::size_t length;
  decode(text, length);
  return length == 0 ? 1 : length;
}

std::string_view trimWhiteSpace(std::string_view text) {
  while (const auto n = whiteSpaceLength(text)) text.remove_prefix(n);
  // From the end: step back over continuation bytes to find the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto last = text.substr(start);
    if (whiteSpaceLength(last) != last.size()) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(characterLength(text));
    ++count;
  }
  return count;
}

}  // namespace vorlane::detail
