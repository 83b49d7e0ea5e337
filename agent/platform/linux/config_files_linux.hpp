#pragma once

// Where the agent keeps its files, and writing them so a crash never leaves half a file.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vorlane::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, else the password
// database's home/.config.
std::filesystem::path configHome();
// configHome()/vorlane.
std::filesystem::path agentConfigDirectory();

// Creates `dir` (and its parents) if needed and leaves `dir` itself with `mode`.
std::error_code ensureDirectory(const std::filesystem::path& dir, mode_t mode);

// A temporary file in the same folder, written, fsynced, renamed over `file`, then the folder
// fsynced: readers see the old content or the new, never a mix.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    mode_t mode);

}  // namespace vorlane::platform
