#include "clipboard/clipboard_text.hpp"

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace vorlane {

std::string validUtf8(std::string_view bytes) {
  // ICU's reading of UTF-8 puts U+FFFD in place of each ill-formed sequence.
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace vorlane
