#pragma once

// The history file's text: a JSON object {"version":1,"connections":[...]} with the oldest
// connection first. Each entry holds "client", "address", "started" (seconds since the epoch),
// "seconds" (the duration, absent while open), "interrupted" (only when true) and "encrypted".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/connection_record.hpp"

namespace vorlane {

std::string encodeHistory(const std::vector<ConnectionRecord>& records);
// No value when the text is not a history this code wrote: the caller starts a new one.
std::optional<std::vector<ConnectionRecord>> decodeHistory(std::string_view text);

}  // namespace vorlane
