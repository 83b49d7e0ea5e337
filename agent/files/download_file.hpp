#pragma once

// One file being downloaded: opened only when it is a regular file the user may read, and read
// in chunks. Blocking calls: use off the server queue.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "vorlane/bytes.hpp"

namespace vorlane::files {

class DownloadFile {
 public:
  // Throws std::system_error with the system's reason when the path is missing or unreadable,
  // or is a folder (EISDIR); std::runtime_error(notRegularFile) for anything else that is not a
  // regular file (a pipe, a device, a socket), refused before it is opened for reading, since
  // opening some of them has effects of its own.
  static std::unique_ptr<DownloadFile> open(const std::filesystem::path& path);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `most` bytes; empty at the end. Throws std::system_error.
  Bytes read(std::size_t most);

 private:
  DownloadFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// The reason for a file that is neither a regular file nor a folder.
inline constexpr const char* notRegularFile = "Not a regular file";

}  // namespace vorlane::files
