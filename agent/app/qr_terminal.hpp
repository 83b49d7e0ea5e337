#pragma once

// A QR code drawn in a terminal, two module rows per text line.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// The code with its whole quiet zone, for which a terminal's own background cannot stand in.
// With `colour` (a terminal) every cell is painted with ANSI colours, so the code reads the same
// on dark and light themes: a cell whose two modules match is a space on their colour, and a
// cell with one dark and one light module is a light half block on a dark background.
// Backgrounds fill whole cells, so nothing shows between lines where a terminal leaves a pixel
// between rows (xterm does); and the light glyph on dark, not dark on light, because a glyph's
// smoothed edges then only narrow a light module, which decoders tolerate, where grey seams
// across dark modules broke decoding at most TrueType sizes. Without `colour` (a file or a
// pipe) dark modules are the ink of half and full blocks. None when QrCode::encode gives none.
std::optional<std::string> renderQrCode(std::string_view text, bool colour);

}  // namespace vorlane
