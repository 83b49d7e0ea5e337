#pragma once

// What a reattaching terminal is shown of the shell's recent output. Programs such as vim and
// htop ask the terminal questions (cursor position, device attributes, colours, modes); an
// answer goes back as input. Replayed to a new terminal, those questions would be answered
// again, long after the program stopped listening, and the answers would land in the shell as
// typed junk. So replay keeps every byte but the questions.

#include <cstdint>

#include "vorlane/bytes.hpp"

namespace vorlane {

// Where a VT parser stands between two bytes: outside any sequence, or inside one of a kind.
enum class VtState : std::uint8_t {
  ground,
  escape,              // after ESC
  escapeIntermediate,  // ESC and bytes 0x20-0x2F
  csi,                 // ESC [ and parameters or intermediates
  dcsHeader,           // ESC P before the final byte that opens its string
  osc,                 // ESC ] string, ended by BEL or ST
  string,              // DCS, SOS, PM or APC string, ended by ST
};

// The parser's state after `bytes`, having been in `from` before them. Cheap on long runs: only
// what follows the last ESC (which starts afresh) is parsed.
VtState vtStateAfter(VtState from, ByteView bytes);

// `output` without the sequences that make a terminal answer, every other byte unchanged.
// `atStart` is the parser's state before the first byte: the rest of a sequence that began
// before it is left out, as are the continuation bytes of a character cut at the start. A
// sequence unfinished at the end is kept: the live output that follows completes it.
Bytes withoutTerminalQueries(ByteView output, VtState atStart = VtState::ground);

}  // namespace vorlane
