#pragma once

// Every text the tray window shows, in one place so that a translation can take them.

#include <string_view>

namespace vorlane::ui::texts {

inline constexpr std::string_view appTitle = "Vorlane Agent";
inline constexpr std::string_view starting = "Starting\u2026";
inline constexpr std::string_view waitingOnPort = "Waiting for phone on port ";
inline constexpr std::string_view connectedTo = "Connected: ";
inline constexpr std::string_view serverError = "Server error: ";

inline constexpr std::string_view enterManually = "Or enter manually on the phone";
inline constexpr std::string_view noNetwork = "No network connection";
inline constexpr std::string_view tokenCaption = "Token";
inline constexpr std::string_view showToken = "Show token";
inline constexpr std::string_view hideToken = "Hide token";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view regenerateToken = "Regenerate token";
inline constexpr std::string_view regenerateHelp = "Make a new token (disconnects the phone)";

inline constexpr std::string_view accessibility = "Accessibility";
inline constexpr std::string_view accessibilityDetail = "Mouse & keyboard";
inline constexpr std::string_view screenRecording = "Screen Recording";
inline constexpr std::string_view screenRecordingDetail = "See the screen";
inline constexpr std::string_view grant = "Grant";
inline constexpr std::string_view granted = "granted";
inline constexpr std::string_view notGranted = "not granted";

inline constexpr std::string_view keepAwake = "Keep computer awake";
inline constexpr std::string_view launchAtLogin = "Launch at login";
inline constexpr std::string_view quit = "Quit Vorlane";

inline constexpr std::string_view pairTitle = "Pair phone";
inline constexpr std::string_view pairSubtitle = "Scan with the phone's camera or in Vorlane";
inline constexpr std::string_view showQr = "Show QR";
inline constexpr std::string_view hideQr = "Hide";
inline constexpr std::string_view qrAccessibleName = "Pairing QR code";
inline constexpr std::string_view qrFailed = "Couldn't make QR code";
inline constexpr std::string_view phoneTries = "The phone tries, in order:";
inline constexpr std::string_view homeNetworkOnly =
    "Home network only. Install Tailscale on this computer and the phone to connect from "
    "anywhere, then show this code again.";
inline constexpr std::string_view containsToken =
    "Contains your token: don't share a screenshot of it.";

}  // namespace vorlane::ui::texts
