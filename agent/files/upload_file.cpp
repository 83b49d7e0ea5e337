#include "files/upload_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "files/file_names.hpp"

namespace vorlane::files {

namespace {

// Numbered names tried before giving up on a folder that holds all of them.
constexpr std::size_t maxNumberedNames = 10000;

[[noreturn]] void fail(int error) {
  throw std::system_error(error, std::generic_category());
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i) out += letters[random() % (sizeof letters - 1)];
  return out;
}

// rename that never replaces; EINVAL where the filesystem cannot promise that.
int renameNoReplace(int folder, const std::string& from, const std::string& to) {
  return static_cast<int>(
      syscall(SYS_renameat2, folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE));
}

}  // namespace

std::unique_ptr<UploadFile> UploadFile::create(const std::filesystem::path& folderPath,
                                               std::string name, std::uint64_t size,
                                               Temporary temporary) {
  if (auto why = refusedName(name)) fail(EINVAL);
  int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) fail(errno);
  int file = -1;
  std::string temporaryName;
  if (temporary == Temporary::unnamedWherePossible)
    file = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  // Filesystems without unnamed files say so in several ways; a folder we may not write into
  // says EACCES, which the named file would only repeat.
  if (file < 0 && (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) &&
      temporary == Temporary::unnamedWherePossible) {
    int error = errno;
    close(folder);
    fail(error);
  }
  for (int attempt = 0; file < 0 && attempt < 100; ++attempt) {
    temporaryName = ".vorlane-upload-" + randomSuffix();
    file = openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0 && errno != EEXIST) break;
  }
  if (file < 0) {
    int error = errno;
    close(folder);
    fail(error);
  }
  std::unique_ptr<UploadFile> upload(
      new UploadFile(folder, file, folderPath, std::move(name), std::move(temporaryName), size));
  // Filesystems that cannot reserve room learn of a full disk when it is written instead.
  if (size > 0 && fallocate(file, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    fail(errno);
  return upload;
}

UploadFile::UploadFile(int folder, int file, std::filesystem::path folderPath, std::string name,
                       std::string temporaryName, std::uint64_t size)
    : folder_(folder),
      file_(file),
      folderPath_(std::move(folderPath)),
      name_(std::move(name)),
      temporaryName_(std::move(temporaryName)),
      size_(size) {}

UploadFile::~UploadFile() {
  close(file_);
  if (!committed_ && !temporaryName_.empty()) unlinkat(folder_, temporaryName_.c_str(), 0);
  close(folder_);
}

std::error_code UploadFile::write(ByteView bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::generic_category()};
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

bool UploadFile::placeAs(const std::string& candidate, std::error_code& error) {
  int result = 0;
  if (temporaryName_.empty()) {
    // linkat of an unnamed file fails with EEXIST rather than replace what is there.
    std::string self = "/proc/self/fd/" + std::to_string(file_);
    result = linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT)
      result = linkat(file_, "", folder_, candidate.c_str(), AT_EMPTY_PATH);
  } else {
    result = renameNoReplace(folder_, temporaryName_, candidate);
    if (result != 0 && errno == EINVAL) {
      // No RENAME_NOREPLACE here: a hard link refuses a taken name just as well.
      result = linkat(folder_, temporaryName_.c_str(), folder_, candidate.c_str(), 0);
      if (result == 0) unlinkat(folder_, temporaryName_.c_str(), 0);
    }
  }
  if (result == 0) return true;
  error = {errno, std::generic_category()};
  return false;
}

std::filesystem::path UploadFile::commit() {
  // A file that came out shorter than announced keeps only what was sent.
  if (written_ < size_ && ftruncate(file_, static_cast<off_t>(written_)) != 0) fail(errno);
  if (fsync(file_) != 0) fail(errno);
  for (std::size_t n = 0; n < maxNumberedNames; ++n) {
    std::string candidate = numberedName(name_, n);
    std::error_code error;
    if (placeAs(candidate, error)) {
      committed_ = true;
      fsync(folder_);
      return folderPath_ / candidate;
    }
    if (error != std::errc::file_exists) throw std::system_error(error);
  }
  fail(EEXIST);
}

}  // namespace vorlane::files
