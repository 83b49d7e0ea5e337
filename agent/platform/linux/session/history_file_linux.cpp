#include "platform/linux/session/history_file_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/session/config_files_linux.hpp"

namespace vorlane::platform {
namespace {

constexpr const char* kFileName = "history.json";
// A hundred entries take about 15 KiB; anything much larger is not ours.
constexpr std::size_t kMaxBytes = 1 << 20;

class HistoryFileLinux final : public HistoryFile {
 public:
  explicit HistoryFileLinux(std::filesystem::path folder)
      : folder_(std::move(folder)), path_(folder_ / kFileName) {}

  std::optional<std::string> read(std::string& problem) override {
    removeStaleTemporaries(path_);
    int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) problem = describeFailure(path_, {errno, std::system_category()});
      return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
      close(fd);
      problem = path_.string() + ": not a private file of this user";
      return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxBytes) {
        close(fd);
        problem = path_.string() + ": too large";
        return std::nullopt;
      }
    }
    close(fd);
    return text;
  }

  std::string write(std::string_view text) override {
    if (auto error = ensureDirectory(folder_, 0700)) return describeFailure(folder_, error);
    if (auto error = writeFileAtomically(path_, text, 0600)) return describeFailure(path_, error);
    return {};
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace

std::shared_ptr<HistoryFile> makeHistoryFile(std::filesystem::path folder) {
  return std::make_shared<HistoryFileLinux>(std::move(folder));
}

std::filesystem::path historyFilePath() {
  return agentConfigDirectory() / kFileName;
}

}  // namespace vorlane::platform
