#pragma once

#include <filesystem>
#include <memory>

#include "history/history_file.hpp"

namespace vorlane::platform {

// `folder`/history.json, mode 0600 in a 0700 folder, replaced whole by each write (temporary
// file, fsync, rename). A file that is a link, not ours, or readable by others is not read:
// the next write replaces it.
std::shared_ptr<HistoryFile> makeHistoryFile(std::filesystem::path folder);

// The history file of this user's agent: in agentConfigDirectory().
std::filesystem::path historyFilePath();

}  // namespace vorlane::platform
