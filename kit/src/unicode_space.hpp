#pragma once

#include <cstddef>
#include <string_view>

namespace vorlane::detail {

// The length in bytes of the Unicode white-space character at the start of `text`, or 0 when
// it does not start with one. Bytes that are not UTF-8 are never white space.
std::size_t whiteSpaceLength(std::string_view text);

// Length in bytes of the character at the start of `text` (1 for a byte that is not UTF-8).
std::size_t characterLength(std::string_view text);

// `text` without leading and trailing Unicode white space.
std::string_view trimWhiteSpace(std::string_view text);

// The number of Unicode scalar values in `text` (bytes that are not UTF-8 count one each).
std::size_t characterCount(std::string_view text);

}  // namespace vorlane::detail
