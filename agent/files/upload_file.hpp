#pragma once

// One file being uploaded: written beside its target where no one sees it, and given its name
// only when it is whole. It never takes the place of a file that is there ("photo.jpg" becomes
// "photo (1).jpg"), and a file that is not committed leaves nothing behind.
//
// Where the filesystem can, the file has no name at all until commit (O_TMPFILE), so that even
// a crash of the agent leaves nothing; elsewhere it is a hidden temporary file in the folder,
// removed when the upload ends without a commit. Blocking calls: use off the server queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "vorlane/bytes.hpp"

namespace vorlane::files {

class UploadFile {
 public:
  enum class Temporary { unnamedWherePossible, named };

  // A file of `size` bytes for `name` in `folder`, its room taken on the disk at once where the
  // filesystem can, so that a full disk is known before anything is sent. Throws
  // std::system_error with the system's reason.
  static std::unique_ptr<UploadFile> create(const std::filesystem::path& folder, std::string name,
                                            std::uint64_t size,
                                            Temporary temporary = Temporary::unnamedWherePossible);
  ~UploadFile();
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  // Appends; the system's error when the bytes could not all be written.
  std::error_code write(ByteView bytes);
  // Flushes to the disk and gives the file the first free one of its numbered names (see
  // numberedName). The path it got; throws std::system_error.
  std::filesystem::path commit();

  // The temporary file's name in the folder; empty while it has none.
  const std::string& temporaryName() const { return temporaryName_; }

 private:
  UploadFile(int folder, int file, std::filesystem::path folderPath, std::string name,
             std::string temporaryName, std::uint64_t size);
  bool placeAs(const std::string& candidate, std::error_code& error);

  int folder_;
  int file_;
  std::filesystem::path folderPath_;
  std::string name_;
  std::string temporaryName_;
  std::uint64_t size_;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace vorlane::files
