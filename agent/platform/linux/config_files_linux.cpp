#include "platform/linux/config_files_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "terminal/login_shell.hpp"

namespace vorlane::platform {
namespace {

std::error_code lastError() {
  return {errno, std::system_category()};
}

}  // namespace

// Settings follow $XDG_CONFIG_HOME, else $HOME, as other Linux programs look for theirs; the
// shell starts in the password database's home (homeDirectory()), as login(1) and sshd do.
// They differ only where $HOME was changed on purpose, and without $HOME both use the entry.
std::filesystem::path configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config";
  return std::filesystem::path(homeDirectory()) / ".config";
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

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    mode_t mode) {
  std::string name =
      ".";  // hidden beside the file; built in steps to spare GCC 12 a false -Wrestrict
  name += file.filename().string();
  name += ".XXXXXX";
  std::string temp = (file.parent_path() / name).string();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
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

}  // namespace vorlane::platform
