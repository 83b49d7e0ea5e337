#include "platform/linux/session/history_file_linux.hpp"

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
    auto file = readPrivateFile(path_, kMaxBytes + 1);
    switch (file.kind) {
      case PrivateFile::Kind::read:
        if (file.content.size() <= kMaxBytes) return std::move(file.content);
        problem = path_.string() + ": too large";
        break;
      case PrivateFile::Kind::missing:
        break;
      case PrivateFile::Kind::link:
      case PrivateFile::Kind::notPrivate:
        problem = path_.string() + ": not a private file of this user";
        break;
      case PrivateFile::Kind::failed:
        problem = describeFailure(path_, file.error);
        break;
    }
    return std::nullopt;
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
