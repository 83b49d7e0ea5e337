#pragma once

// Every text the command line, the log and `pair` give this computer's user, in one place so
// that a translation can take them. The pairing notes it shares with the window are in
// state/pairing_texts.hpp, the state's own texts in state/local_texts.hpp.

#include <string_view>

namespace vorlane::texts {

inline constexpr std::string_view usage =
    "Usage:\n"
    "  vorlane-agent [--headless] [--port N]  run the agent (port 7878 by default)\n"
    "  vorlane-agent pair [--port N]          print the pairing link and QR code, then exit\n"
    "  vorlane-agent pair --browser           only the link for a web browser and its QR code\n"
    "  vorlane-agent --help                   show this help\n"
    "  vorlane-agent --version                show the version\n"
    "\n"
    "Lets one paired phone see the screen, use the pointer and keyboard, and open a shell\n"
    "on this computer. Where a graphical session exists it shows a tray window; --headless\n"
    "runs without one. One agent runs per user.\n";

// `pair`: the browser link's heading under the app link (the other is in state/pairing_texts.hpp).
inline constexpr std::string_view orOpenInBrowser = "Or open in a web browser:";

// Log lines, one an event.
inline constexpr std::string_view listeningOnPort = "Vorlane: listening on port ";
inline constexpr std::string_view listenerFailed = "Vorlane: listener failed: ";
inline constexpr std::string_view retryingEvery = "; retrying every ";  // then "3 s"
inline constexpr std::string_view listeningAgain = " again";  // after listeningOnPort and the port
inline constexpr std::string_view clientConnected = "Vorlane: client connected: ";
inline constexpr std::string_view clientGone = "Vorlane: client gone: ";
inline constexpr std::string_view stopped = "Vorlane: stopped";
inline constexpr std::string_view noAddressToPair =
    "Vorlane: no network connection; a phone cannot reach this computer";

// One agent per user, and the choice between the tray window and headless.
inline constexpr std::string_view alreadyRunning = "Vorlane: already running";
inline constexpr std::string_view alreadyRunningShown =
    "Vorlane: already running; showing its window";
inline constexpr std::string_view alreadyRunningHeadless =
    "Vorlane: already running, headless (no window to show)";
inline constexpr std::string_view noRuntimeDir =
    "Vorlane: XDG_RUNTIME_DIR is not set; not checking for another running agent";
inline constexpr std::string_view runningHeadlessBecause = "; running headless";

}  // namespace vorlane::texts
