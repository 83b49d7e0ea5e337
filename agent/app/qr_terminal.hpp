#pragma once

// A QR code drawn with terminal block characters, two module rows per text line.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// Error correction level M, with a 4-module quiet zone. Dark modules are drawn as the glyph's
// ink; with `colour`, ANSI escapes put them black on white so a dark terminal theme cannot
// invert the code. None when the text does not fit in a QR code.
std::optional<std::string> renderQrCode(std::string_view text, bool colour);

}  // namespace vorlane
