#pragma once

#include <filesystem>

#include "state/network_address.hpp"

namespace vorlane::platform {

// Reads every interface folder of `root` (normally /sys/class/net): physical when it has a
// `device` link, wireless when it has `wireless` or `phy80211`, and the members of a bridge or
// bond from its `lower_*` links. An unreadable root gives no facts.
InterfaceFactsMap probeInterfaceFacts(const std::filesystem::path& root = "/sys/class/net");

}  // namespace vorlane::platform
