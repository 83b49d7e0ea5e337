#pragma once

// Every text the command line, the log and `pair` give this computer's user, in one place so
// that a translation can take them. The pairing notes it shares with the window are in
// state/pairing_texts.hpp, the state's own texts in state/local_texts.hpp.

#include <string_view>

namespace vorlane::texts {

inline constexpr std::string_view usage =
    "Usage:\n"
    "  vorlane-agent [--headless] [--port N]  run the agent (port 7878 by default)\n"
    "  vorlane-agent pair [--port N]          print the running agent's pairing link and QR\n"
    "                                         code (where none runs, the link for one started\n"
    "                                         on that port), then exit\n"
    "  vorlane-agent pair --browser           only the link for a web browser and its QR code\n"
    "  vorlane-agent history                  list the last connections, newest first\n"
    "  vorlane-agent pair --new-certificate   a new encryption certificate first (the running\n"
    "                                         agent's, else the stored one): clients paired\n"
    "                                         before must pair again\n"
    "  vorlane-agent --help                   show this help\n"
    "  vorlane-agent --version                show the version\n"
    "\n"
    "Lets one paired phone see the screen, use the pointer and keyboard, and open a shell\n"
    "on this computer. Where a graphical session exists it shows a tray window; --headless\n"
    "runs without one. One agent runs per user.\n";

// `pair --new-certificate` when the running agent made none in time.
inline constexpr std::string_view certificateNotRenewed =
    "Vorlane: the running agent made no new certificate; use Regenerate in its window";
inline constexpr std::string_view newCertificateMade =
    "Vorlane: made a new encryption certificate; clients paired before must pair again";

// `pair`: the browser link's heading under the app link (the other is in state/pairing_texts.hpp).
inline constexpr std::string_view orOpenInBrowser = "Or open in a web browser:";

// Log lines, one an event.
inline constexpr std::string_view listeningOnPort = "Vorlane: listening on port ";
// "Vorlane: cannot listen on port 7878: Address already in use; retrying every 3 s; ..."
inline constexpr std::string_view cannotListenOnPort = "Vorlane: cannot listen on port ";
inline constexpr std::string_view retryingEvery = "; retrying every ";  // then "3 s"
inline constexpr std::string_view portOptionPicksAnother =
    "; start the agent with --port N to use another port";
inline constexpr std::string_view listeningAgain = " again";  // after listeningOnPort and the port
inline constexpr std::string_view clientConnected = "Vorlane: client connected: ";
inline constexpr std::string_view clientGone = "Vorlane: client gone: ";
inline constexpr std::string_view stopped = "Vorlane: stopped";
inline constexpr std::string_view noAddressToPair =
    "Vorlane: no network connection; a phone cannot reach this computer";

// One agent per user, and the choice between the tray window and headless. Each "already
// running" line ends with " (process 1234, port 7878)", or with what of it is known.
inline constexpr std::string_view alreadyRunning = "Vorlane: already running";
inline constexpr std::string_view alreadyRunningShown =
    "Vorlane: already running; showing its window";
inline constexpr std::string_view alreadyRunningHeadless =
    "Vorlane: already running, headless, so there is no window to show";
inline constexpr std::string_view runningProcess = "process ";
inline constexpr std::string_view runningPort = "port ";
inline constexpr std::string_view noRuntimeDir =
    "Vorlane: XDG_RUNTIME_DIR is not set; not checking for another running agent";
inline constexpr std::string_view runtimeDirNotPrivate =
    "Vorlane: not checking for another running agent: ";  // then why

// `pair` and the running agent, the one authority for the port and the token.
inline constexpr std::string_view noAgentRunning =
    "Vorlane: no agent is running; this link works once the agent runs on port ";
inline constexpr std::string_view cannotAskRunningAgent =
    "Vorlane: cannot ask the running agent for its link: ";  // then why
inline constexpr std::string_view linkFromStoredToken =
    "; this link has the stored token and port ";
// "Vorlane: the running agent (process 1234) gave no link; ..."
inline constexpr std::string_view runningAgentSilent = "Vorlane: the running agent (process ";
inline constexpr std::string_view gaveNoLink =
    ") gave no link; try again once it has started, or restart it if it is an older version";
inline constexpr std::string_view runningAgentOnOtherPort =
    "Vorlane: the running agent listens on port ";  // then the port and otherPortNote
inline constexpr std::string_view otherPortNote = ", so the link carries that port";
inline constexpr std::string_view runningHeadlessBecause = "; running headless";

}  // namespace vorlane::texts
