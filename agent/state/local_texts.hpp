#pragma once

// Every text this computer's user reads from the state and its windows, in one place so that a
// translation can take them. They name "computer" and "phone". Texts sent to the phone are not
// here: they stay exactly as the protocol has them.

#include <string_view>

namespace vorlane::texts {

// Power locks and the system log.
inline constexpr std::string_view keepAwakeReason = "Vorlane keeps the computer awake";
inline constexpr std::string_view launchAtLoginFailed = "Vorlane: launch at login failed: ";
// Around the path and the system's reason; never the token itself.
inline constexpr std::string_view tokenNotStored = "Vorlane: cannot store the pairing token: ";
inline constexpr std::string_view tokenNotStoredMeans =
    "; a phone paired now cannot reconnect once the agent restarts";

// Address labels.
inline constexpr std::string_view wifiLabel = "Wi-Fi";
inline constexpr std::string_view ethernetLabel = "Ethernet";
inline constexpr std::string_view tailscaleLabel = "Tailscale";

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
inline constexpr std::string_view regenerateTokenHelp = "Make a new token (disconnects the phone)";
inline constexpr std::string_view enterManually = "Or enter manually on the phone";
inline constexpr std::string_view accessibility = "Accessibility";
inline constexpr std::string_view accessibilityUse = "Mouse & keyboard";
inline constexpr std::string_view screenRecording = "Screen Recording";
inline constexpr std::string_view screenRecordingUse = "See the screen";
inline constexpr std::string_view grant = "Grant";
inline constexpr std::string_view quit = "Quit Vorlane";

// The pairing section and `vorlane-agent pair`.
inline constexpr std::string_view pairPhone = "Pair phone";
inline constexpr std::string_view scanWithPhone = "Scan with the phone's camera or in Vorlane";
inline constexpr std::string_view showQr = "Show QR";
inline constexpr std::string_view hideQr = "Hide";
inline constexpr std::string_view qrCodeLabel = "Pairing QR code";
inline constexpr std::string_view qrCodeFailed = "Couldn't make QR code";
inline constexpr std::string_view phoneTriesInOrder = "The phone tries, in order:";
inline constexpr std::string_view homeNetworkOnly =
    "Home network only. Install Tailscale on this computer and the phone to connect from "
    "anywhere, then show this code again.";
inline constexpr std::string_view containsToken =
    "Contains your token: don't share a screenshot of it.";
// Over the browser link, where it stands alone: `pair --browser` and the window's browser code.
inline constexpr std::string_view openInBrowserOnly =
    "Open in a web browser on the phone or another computer:";

}  // namespace vorlane::texts
