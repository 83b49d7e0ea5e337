#pragma once

// Every text the command line, the log and `pair` give this computer's user, in one place so
// that a translation can take them. The state's texts (pairing notes, labels) are in
// state/local_texts.hpp.

#include <string_view>

namespace vorlane::texts {

inline constexpr std::string_view usage =
    "Usage:\n"
    "  vorlane-agent [--headless] [--port N]  run the agent (port 7878 by default)\n"
    "  vorlane-agent pair [--port N]          print the pairing link and QR code, then exit\n"
    "  vorlane-agent --help                   show this help\n"
    "  vorlane-agent --version                show the version\n"
    "\n"
    "Lets one paired phone see the screen, use the pointer and keyboard, and open a shell\n"
    "on this computer. There is no UI yet: the agent always runs headless.\n";

// Log lines, one an event.
inline constexpr std::string_view listeningOnPort = "Vorlane: listening on port ";
inline constexpr std::string_view listenerFailed = "Vorlane: listener failed: ";
inline constexpr std::string_view clientConnected = "Vorlane: client connected: ";
inline constexpr std::string_view clientGone = "Vorlane: client gone: ";
inline constexpr std::string_view stopped = "Vorlane: stopped";
inline constexpr std::string_view noAddressToPair =
    "Vorlane: no network connection; a phone cannot reach this computer";

}  // namespace vorlane::texts
