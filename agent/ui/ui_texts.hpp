#pragma once

// The tray window's texts, in one place so that a translation can take them. They name
// "computer" and "phone". The notes around a pairing code, which `pair` prints too, are in
// state/pairing_texts.hpp.

#include <string_view>

#include "state/pairing_texts.hpp"

namespace vorlane::texts {

// The menu window.
inline constexpr std::string_view appTitle = "Vorlane Agent";
inline constexpr std::string_view starting = "Starting\u2026";
inline constexpr std::string_view waitingForPhone = "Waiting for phone on port ";
inline constexpr std::string_view serverError = "Server error: ";
inline constexpr std::string_view connected = "Connected: ";
inline constexpr std::string_view noNetwork = "No network connection";
inline constexpr std::string_view keepComputerAwake = "Keep computer awake";
inline constexpr std::string_view launchAtLogin = "Launch at login";
inline constexpr std::string_view token = "Token";
inline constexpr std::string_view showToken = "Show token";
inline constexpr std::string_view hideToken = "Hide token";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view regenerateToken = "Regenerate token";
inline constexpr std::string_view regenerateTokenHelp =
    "Make a new token and encryption certificate (disconnects the phone)";
inline constexpr std::string_view enterManually = "Or enter manually on the phone";
inline constexpr std::string_view recentConnections = "Recent connections";
inline constexpr std::string_view noConnectionsYet = "No phone has connected yet";
inline constexpr std::string_view accessibility = "Accessibility";
inline constexpr std::string_view accessibilityUse = "Mouse & keyboard";
inline constexpr std::string_view screenRecording = "Screen Recording";
inline constexpr std::string_view screenRecordingUse = "See the screen";
inline constexpr std::string_view grant = "Grant";
inline constexpr std::string_view quit = "Quit Vorlane";
// How a permission row ends for screen readers.
inline constexpr std::string_view granted = "granted";
inline constexpr std::string_view notGranted = "not granted";

// The pairing section.
inline constexpr std::string_view pairPhone = "Pair phone";
inline constexpr std::string_view scanWithPhone = "Scan with the phone's camera or in Vorlane";
inline constexpr std::string_view showQr = "Show QR";
inline constexpr std::string_view hideQr = "Hide";
inline constexpr std::string_view qrCodeLabel = "Pairing QR code";
// The switch between its two codes, and the browser one's name.
inline constexpr std::string_view phoneApp = "Phone app";
inline constexpr std::string_view webBrowser = "Web browser";
inline constexpr std::string_view browserQrCodeLabel = "Browser QR code";

// The agent's log, where the window cannot sit in a status area.
inline constexpr std::string_view noStatusArea =
    "Vorlane: no status area on this desktop; showing an ordinary window";

}  // namespace vorlane::texts
