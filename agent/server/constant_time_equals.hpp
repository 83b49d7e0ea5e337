#pragma once

#include <string_view>

namespace vorlane {

// Compares two secrets byte by byte without stopping at the first difference, so the time taken
// says nothing about where they differ. Empty strings are never equal, so an empty token never
// authenticates.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vorlane
