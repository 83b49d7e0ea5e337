#pragma once

// Where the agent keeps its files, and writing them so a crash never leaves half a file.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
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
// fsynced: readers see the old content or the new, never a mix. The temporary file is locked
// while it exists, so that removeStaleTemporaries() can tell a live write from a dead one.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    mode_t mode);

// Removes the temporary files that writes of `file` killed mid-way left behind; returns how
// many. A write still in progress holds its lock and is left alone.
std::size_t removeStaleTemporaries(const std::filesystem::path& file);

// What readPrivateFile() found.
struct PrivateFile {
  enum class Kind { read, missing, link, notPrivate, failed };
  Kind kind = Kind::failed;
  std::string content;    // with `read`: at most the bytes asked for
  std::error_code error;  // with `failed`
};

// `file` when it is a regular file of this user that no one else may read or write, opened
// without following a link, and at most `maxBytes` of it.
PrivateFile readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes);

// "<path>: <the system's reason>", the form every failed store reports in.
std::string describeFailure(const std::filesystem::path& path, std::error_code error);

}  // namespace vorlane::platform
