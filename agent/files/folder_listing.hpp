#pragma once

// What a folder holds, for "files_listing". Blocking: use off the server queue.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlane::files {

struct FolderEntry {
  enum class Kind { folder, file, other };
  std::string name;
  Kind kind;
  bool link;  // a symbolic link; `kind` is what it points to, "other" when it points nowhere
  std::uint64_t size;
  std::int64_t modified;  // seconds since 1970
};

struct FolderListing {
  std::vector<FolderEntry> entries;  // folders first, then by name
  bool truncated = false;            // more than `most` entries; the first `most` in that order
};

// Throws std::system_error with the system's reason.
FolderListing listFolder(const std::filesystem::path& folder, std::size_t most);

const char* kindName(FolderEntry::Kind kind);

}  // namespace vorlane::files
