#pragma once

// Clipboard text as it may go into a JSON text message.

#include <string>
#include <string_view>

namespace vorlane {

// `bytes` with every sequence that is not well-formed UTF-8 (overlong forms, surrogates, code
// points past U+10FFFF, cut-off sequences) replaced by U+FFFD: a WebSocket text message must
// be valid UTF-8, and a browser closes the connection at the first bad byte.
std::string validUtf8(std::string_view bytes);

}  // namespace vorlane
