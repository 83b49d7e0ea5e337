#pragma once

// The texts this computer's user reads from the state itself, in one place so that a
// translation can take them: the power locks, the system log, the agent's log and the address
// labels. They name "computer" and "phone". The window's own texts are in ui/ui_texts.hpp, the
// pairing notes in state/pairing_texts.hpp; texts sent to the phone are in neither: they stay
// exactly as the protocol has them.

#include <string_view>

namespace vorlane::texts {

// Power locks and the system log.
inline constexpr std::string_view keepAwakeReason = "Vorlane keeps the computer awake";
inline constexpr std::string_view launchAtLoginFailed = "Vorlane: launch at login failed: ";
// Around the path and the system's reason; never the token itself.
inline constexpr std::string_view tokenNotStored = "Vorlane: cannot store the pairing token: ";
inline constexpr std::string_view tokenNotStoredMeans =
    "; a phone paired now cannot reconnect once the agent restarts";
// Around the path and the system's reason; never the key itself.
inline constexpr std::string_view certificateNotStored =
    "Vorlane: cannot store the encryption certificate: ";
inline constexpr std::string_view certificateNotStoredMeans =
    "; clients paired now must pair again once the agent restarts";

// Address labels.
inline constexpr std::string_view wifiLabel = "Wi-Fi";
inline constexpr std::string_view ethernetLabel = "Ethernet";
inline constexpr std::string_view tailscaleLabel = "Tailscale";

}  // namespace vorlane::texts
