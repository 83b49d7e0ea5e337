#pragma once

// The key conversions between JSON member names and `Wire` field names.

#include <string>
#include <string_view>

namespace vorlane::detail {

// Writing: an upper-case letter becomes an underscore and its lower-case letter.
std::string convertToSnakeCase(std::string_view fieldName);

// Reading: leading and trailing underscores stay; the part between them is split at underscores
// (empty pieces dropped). One piece leaves the name unchanged; otherwise the first piece is
// lower-cased, each later piece capitalised, and the pieces joined.
std::string convertFromSnakeCase(std::string_view memberName);

}  // namespace vorlane::detail
