#include "platform/linux/keysyms/keysym_table.hpp"

#include <X11/keysym.h>

namespace vorlane::platform {
namespace {

struct MacKey {
  std::uint16_t code;
  KeySym keysym;
};

// ANSI positions, plus the named keys the injector can press.
constexpr MacKey macKeys[] = {
    {0, XK_a},        {1, XK_s},          {2, XK_d},
    {3, XK_f},        {4, XK_h},          {5, XK_g},
    {6, XK_z},        {7, XK_x},          {8, XK_c},
    {9, XK_v},        {11, XK_b},         {12, XK_q},
    {13, XK_w},       {14, XK_e},         {15, XK_r},
    {16, XK_y},       {17, XK_t},         {18, XK_1},
    {19, XK_2},       {20, XK_3},         {21, XK_4},
    {22, XK_6},       {23, XK_5},         {24, XK_equal},
    {25, XK_9},       {26, XK_7},         {27, XK_minus},
    {28, XK_8},       {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},       {32, XK_u},         {33, XK_bracketleft},
    {34, XK_i},       {35, XK_p},         {36, XK_Return},
    {37, XK_l},       {38, XK_j},         {39, XK_apostrophe},
    {40, XK_k},       {41, XK_semicolon}, {42, XK_backslash},
    {43, XK_comma},   {44, XK_slash},     {45, XK_n},
    {46, XK_m},       {47, XK_period},    {48, XK_Tab},
    {49, XK_space},   {50, XK_grave},     {51, XK_BackSpace},
    {53, XK_Escape},  {115, XK_Home},     {116, XK_Prior},
    {117, XK_Delete}, {119, XK_End},      {121, XK_Next},
    {123, XK_Left},   {124, XK_Right},    {125, XK_Down},
    {126, XK_Up},
};

}  // namespace

KeySym keysymForMacKeyCode(std::uint16_t code) {
  for (const MacKey& key : macKeys) {
    if (key.code == code) return key.keysym;
  }
  return NoSymbol;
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
