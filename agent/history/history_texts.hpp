#pragma once

// How a connection of the history reads, in the tray window and in `vorlane-agent history`.

#include <chrono>
#include <string>

#include "history/connection_record.hpp"

namespace vorlane {

// "2026-12-25 16:02" in local time.
std::string startedText(std::chrono::system_clock::time_point at);
// "45 s", "12 min", "2 h 05 min"; "connected" while open, "unknown" for one the agent was
// stopped in.
std::string durationText(const ConnectionRecord& record);
// "encrypted" or "plain".
std::string transportText(const ConnectionRecord& record);

}  // namespace vorlane
