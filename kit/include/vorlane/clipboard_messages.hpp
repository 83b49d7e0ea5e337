#pragma once

// The messages of the "clipboard" extension (see docs/protocol.md, Extensions), written and
// read for both ends: the agent and our own clients. Written as the kit writes every message:
// compact, members sorted by key.

#include <string>
#include <string_view>

#include "vorlane/bytes.hpp"

namespace vorlane::clipboard {

inline constexpr std::string_view feature = "clipboard";

namespace type {
inline constexpr std::string_view set = "clipboard_set";       // client: set the computer's text
inline constexpr std::string_view get = "clipboard_get";       // client: ask for it once
inline constexpr std::string_view text = "clipboard";          // agent: the computer's text
inline constexpr std::string_view setOk = "clipboard_set_ok";  // agent: the set took effect
}  // namespace type

Bytes encodeSet(std::string_view text);
Bytes encodeGet();
Bytes encodeText(std::string_view text);
Bytes encodeSetOk();

// The "type" of a text message, or empty when it is no JSON object with a string "type".
std::string typeOf(ByteView json);
// The "text" member of a "clipboard_set" or "clipboard". Throws ReaderError when the message
// is not a JSON object or "text" is not a string, ProtocolError::missingField("text") when
// `required` and it is absent or null; an absent optional text is empty.
std::string textOf(ByteView json, bool required);

}  // namespace vorlane::clipboard
