#include "platform/linux/session/config_files_linux.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace vorlane::platform {
namespace {

std::error_code lastError() {
  return {errno, std::system_category()};
}

// ".<name>.": hidden beside the file, followed by mkostemp's six characters.
std::string temporaryPrefix(const std::filesystem::path& file) {
  std::string prefix = ".";  // built in steps to spare GCC 12 a false -Wrestrict
  prefix += file.filename().string();
  prefix += '.';
  return prefix;
}

// The password database's home, where the shell starts, as login(1) and sshd do; "/" without an
// entry.
std::filesystem::path accountHome() {
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return "/";
  return found->pw_dir;
}

}  // namespace

// Settings follow $XDG_CONFIG_HOME, else $HOME, as other Linux programs look for theirs, else
// the account's home where the shell starts. They differ only where $HOME was changed on
// purpose.
std::filesystem::path configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config";
  return accountHome() / ".config";
}

std::filesystem::path agentConfigDirectory() {
  return configHome() / "vorlane";
}

std::error_code ensureDirectory(const std::filesystem::path& dir, mode_t mode) {
  std::error_code error;
  std::filesystem::create_directories(dir.parent_path(), error);
  if (error) return error;
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return lastError();
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return lastError();
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((info.st_mode & 07777) != mode && chmod(dir.c_str(), mode) != 0) return lastError();
  return {};
}

PrivateFile readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  PrivateFile result;
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    result.kind = errno == ENOENT  ? PrivateFile::Kind::missing
                  : errno == ELOOP ? PrivateFile::Kind::link
                                   : PrivateFile::Kind::failed;
    result.error = lastError();
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    close(fd);
    result.kind = PrivateFile::Kind::notPrivate;
    return result;
  }
  char buffer[8192];
  while (result.content.size() < maxBytes) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, maxBytes - result.content.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  result.kind = PrivateFile::Kind::read;
  return result;
}

std::string describeFailure(const std::filesystem::path& path, std::error_code error) {
  return path.string() + ": " + error.message();
}

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    mode_t mode) {
  std::string temp = (file.parent_path() / (temporaryPrefix(file) + "XXXXXX")).string();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  // Held until the descriptor closes, also when the process is killed.
  flock(fd, LOCK_EX);
  auto fail = [&] {
    auto error = lastError();
    close(fd);
    unlink(temp.c_str());
    return error;
  };
  if (fchmod(fd, mode) != 0) return fail();
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail();
  if (close(fd) != 0) {
    auto error = lastError();
    unlink(temp.c_str());
    return error;
  }
  if (rename(temp.c_str(), file.c_str()) != 0) {
    auto error = lastError();
    unlink(temp.c_str());
    return error;
  }
  // The rename itself is durable only once the folder is.
  int dirFd = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return {};
}

std::size_t removeStaleTemporaries(const std::filesystem::path& file) {
  const std::string prefix = temporaryPrefix(file);
  const auto dir = file.parent_path();
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    int fd = openat(dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Locked means a write is under way; a killed writer's lock went with it.
    struct stat info {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid() && unlinkat(dirfd(listing), entry->d_name, 0) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(listing);
  return removed;
}

}  // namespace vorlane::platform
