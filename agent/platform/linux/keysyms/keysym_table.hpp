#pragma once

// Translating what the injector posts into X keysyms: the protocol's named keys and characters
// map to their keysyms directly; the macOS virtual key codes that the injector's tables give
// them only say which key it posted.

#include <X11/X.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane/protocol.hpp"

namespace vorlane::platform {

// The keysym of a named key.
KeySym keysymForKey(SpecialKey key);

// The keysym of the key the injector posted by its code (KeyCodes): a named key's own, a
// character key's the character's. NoSymbol for a code that no key of those tables has.
KeySym keysymForMacKeyCode(std::uint16_t code);

// The keysym that types a code point: Latin-1 keysyms equal their code point, the rest of
// Unicode lives at 0x01000000 | code point; the control characters keyboards have keys for
// become those keys. NoSymbol for the other controls, surrogates and non-characters.
KeySym keysymForCodePoint(char32_t codePoint);

// The code points of UTF-16 text; unpaired surrogates are dropped.
std::vector<char32_t> codePointsOf(const std::u16string& text);

}  // namespace vorlane::platform
