#pragma once

// Text from elsewhere (an agent, a pairing link) made safe to show in a terminal: it can
// neither move the cursor, retitle the window nor start a line of its own.

#include <string>
#include <string_view>

namespace vorlane::cli {

// Control characters (C0, DEL and C1, newlines included) and bytes that are not UTF-8 each
// become U+FFFD; everything else is kept as it is.
std::string printable(std::string_view text);

}  // namespace vorlane::cli
