#pragma once

// Names and paths as the files feature reads them from a client. Paths are the user's own:
// absolute, or relative to the home folder. A name to upload under is one name, never a path,
// so that it cannot leave the folder it is uploaded into.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::files {

// Why `name` cannot be a file's name in a folder (empty, ".", "..", or holding "/" or NUL),
// as a sentence.
// No value when it can.
std::optional<std::string> refusedName(std::string_view name);

// The `n`th name tried for `name` when it is taken: "photo.jpg", then "photo (1).jpg",
// "photo (2).jpg", …; a leading dot is part of the stem (".bashrc (1)").
std::string numberedName(std::string_view name, std::size_t n);

// $HOME, else the user database's home folder, else "/".
std::filesystem::path homeFolder();

// `text` as a path: empty for home, "~" and "~/…" for home and below it, absolute as it is,
// anything else below home; "." and ".." resolved lexically, no trailing slash.
std::filesystem::path resolvePath(std::string_view text, const std::filesystem::path& home);

// The user's download folder: XDG_DOWNLOAD_DIR, else the one named in user-dirs.dirs, else
// ~/Downloads.
std::filesystem::path downloadFolder(const std::filesystem::path& home);

}  // namespace vorlane::files
