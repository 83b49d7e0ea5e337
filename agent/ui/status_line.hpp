#pragma once

// What the header says about the listener and the phone, and the colour of its dot.

#include <optional>
#include <string>

#include "server/server_status.hpp"

namespace vorlane::ui {

enum class StatusColor { gray, orange, green, red };

std::string statusText(const ServerStatus& status, const std::optional<std::string>& client);
StatusColor statusColor(const ServerStatus& status, const std::optional<std::string>& client);

}  // namespace vorlane::ui
