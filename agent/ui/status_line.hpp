#pragma once

// What the header says about the listener and the phone, and the colour of its dot.

#include <optional>
#include <string>
#include <vector>

#include "server/server_status.hpp"
#include "state/network_address.hpp"

namespace vorlane::ui {

enum class StatusColor { gray, orange, green, red };

std::string statusText(const ServerStatus& status, const std::optional<std::string>& client);
StatusColor statusColor(const ServerStatus& status, const std::optional<std::string>& client);

// The short name shown beside an address in the window's lists.
std::string addressLabel(const NetworkAddress& address);

// The addresses a pairing link carries: the first six, in the agent's order.
std::vector<NetworkAddress> pairingAddresses(const std::vector<NetworkAddress>& all);

}  // namespace vorlane::ui
