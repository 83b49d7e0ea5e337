#include "files/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vorlane::files {

namespace {

[[noreturn]] void refuse(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) throw std::system_error(EISDIR, std::generic_category());
  throw std::runtime_error(notRegularFile);
}

}  // namespace

std::unique_ptr<DownloadFile> DownloadFile::open(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
  if (!S_ISREG(info.st_mode)) refuse(info);
  // O_NONBLOCK: should the path have become a pipe since, opening it does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    refuse(info);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<DownloadFile>(
      new DownloadFile(fd, static_cast<std::uint64_t>(info.st_size)));
}

DownloadFile::~DownloadFile() {
  close(fd_);
}

Bytes DownloadFile::read(std::size_t most) {
  Bytes out(most);
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

}  // namespace vorlane::files
