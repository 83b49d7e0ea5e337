#include "vorlane/fingerprint.hpp"

namespace vorlane {

std::string fingerprintText(ByteView digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

bool isFingerprintText(std::string_view text) {
  return text.size() == fingerprintLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace vorlane
