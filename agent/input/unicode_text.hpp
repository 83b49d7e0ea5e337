#pragma once

// The bits of Unicode text handling the injector needs, done by ICU.

#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// The user-perceived characters (extended grapheme clusters) of UTF-8 text, in order.
std::vector<std::string> graphemeClusters(std::string_view utf8);
// The full Unicode lower-case mapping, locale-independent.
std::string lowercased(std::string_view utf8);
std::u16string toUtf16(std::string_view utf8);

}  // namespace vorlane
