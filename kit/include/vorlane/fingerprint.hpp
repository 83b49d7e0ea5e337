#pragma once

// The form of a certificate fingerprint as the pairing link's "fp" carries it: the SHA-256 of
// the certificate's DER in 64 lower-case hexadecimal digits.

#include <string>
#include <string_view>

#include "vorlane/bytes.hpp"

namespace vorlane {

inline constexpr std::size_t fingerprintLength = 64;

// `digest` in lower-case hexadecimal.
std::string fingerprintText(ByteView digest);

// Whether `text` is 64 lower-case hexadecimal digits.
bool isFingerprintText(std::string_view text);

}  // namespace vorlane
