#pragma once

// Translating what the injector posts (macOS virtual key codes, Unicode text) into X keysyms.

#include <X11/X.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlane::platform {

// The keysym of the key at a macOS virtual key code on a US keyboard; NoSymbol when unknown.
KeySym keysymForMacKeyCode(std::uint16_t code);

// The keysym that types a code point: Latin-1 keysyms equal their code point, the rest of
// Unicode lives at 0x01000000 | code point; the control characters keyboards have keys for
// become those keys. NoSymbol for the other controls, surrogates and non-characters.
KeySym keysymForCodePoint(char32_t codePoint);

// The code points of UTF-16 text; unpaired surrogates are dropped.
std::vector<char32_t> codePointsOf(const std::u16string& text);

}  // namespace vorlane::platform
