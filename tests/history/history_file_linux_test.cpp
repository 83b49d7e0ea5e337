// The history's file on a real file system: private, and never read when others could have
// written or read it.

#include "platform/linux/session/history_file_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vorlane::test {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorlane-history-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

mode_t modeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

TEST(HistoryFileLinux, WritesAPrivateFileAndRefusesOneOthersCanRead) {
  TempFolder temp;
  const auto folder = temp.path / "vorlane";
  auto file = platform::makeHistoryFile(folder);
  std::string problem;
  EXPECT_EQ(file->read(problem), std::nullopt);
  EXPECT_EQ(problem, "") << "no file yet is no problem";

  ASSERT_EQ(file->write("{\"one\":1}\n"), "");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "history.json"), 0600u);
  EXPECT_EQ(file->read(problem), "{\"one\":1}\n");
  // Replaced whole: nothing of the longer text before remains.
  ASSERT_EQ(file->write("{}\n"), "");
  EXPECT_EQ(file->read(problem), "{}\n");

  chmod((folder / "history.json").c_str(), 0644);
  EXPECT_EQ(file->read(problem), std::nullopt);
  EXPECT_NE(problem, "");

  // A link is never followed, wherever it points.
  fs::remove(folder / "history.json");
  std::ofstream(temp.path / "elsewhere") << "{}";
  fs::create_symlink(temp.path / "elsewhere", folder / "history.json");
  problem.clear();
  EXPECT_EQ(file->read(problem), std::nullopt);
  EXPECT_NE(problem, "");
  ASSERT_EQ(file->write("{}\n"), "");
  EXPECT_FALSE(fs::is_symlink(folder / "history.json"));
}

}  // namespace
}  // namespace vorlane::test
