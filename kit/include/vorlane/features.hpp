#pragma once

// The extension handshake: the "features" a client asks for in "auth" and the agent's answer in
// "auth_ok".

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// The agent's own extension: a connection granted it is a companion beside the active client
// (a one-shot command); it displaces nobody and reaches only the services meant for it.
inline constexpr std::string_view companionFeature = "companion";
// The "error" a companion meets when all the companions' places are taken; the connection
// then closes.
inline constexpr std::string_view tooManyCompanions = "Too many companion connections";

// What "auth_ok" carries for a client that asked for `asked`: no list at all when it asked for
// none (so it sees the original protocol), else the names it asked for that `supported` holds,
// sorted and once each (possibly none).
std::optional<std::vector<std::string>> grantedFeatures(
    const std::optional<std::vector<std::string>>& asked,
    std::span<const std::string_view> supported);

}  // namespace vorlane
