#include "files/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "scratch_folder.hpp"

namespace vorlane::files {
namespace {

using Kind = FolderEntry::Kind;

TEST(FolderListing, FoldersComeFirstAndLinksSayWhatTheyPointAt) {
  test::ScratchFolder folder;
  folder.write("b.txt", "12345");
  folder.write(".hidden", "");
  std::filesystem::create_directory(folder.path() / "zeta");
  std::filesystem::create_symlink("b.txt", folder.path() / "a-link");
  std::filesystem::create_symlink("zeta", folder.path() / "y-link");
  std::filesystem::create_symlink("nowhere", folder.path() / "broken");
  ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
  auto listing = listFolder(folder.path(), 100);
  std::vector<std::tuple<std::string, Kind, bool, std::uint64_t>> seen;
  for (const auto& e : listing.entries) seen.emplace_back(e.name, e.kind, e.link, e.size);
  using T = decltype(seen)::value_type;
  EXPECT_EQ(seen,
            (std::vector<T>{T{"y-link", Kind::folder, true, 0}, T{"zeta", Kind::folder, false, 0},
                            T{".hidden", Kind::file, false, 0}, T{"a-link", Kind::file, true, 5},
                            T{"b.txt", Kind::file, false, 5}, T{"broken", Kind::other, true, 0},
                            T{"pipe", Kind::other, false, 0}}));
  EXPECT_FALSE(listing.truncated);
  EXPECT_GT(listing.entries[1].modified, 1600000000);
}

TEST(FolderListing, ALargeFolderIsCut) {
  test::ScratchFolder folder;
  for (int i = 0; i < 5; ++i) folder.write("f" + std::to_string(i), "");
  auto listing = listFolder(folder.path(), 3);
  EXPECT_TRUE(listing.truncated);
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[2].name, "f2");
}

TEST(FolderListing, AMissingFolderGivesTheSystemsReason) {
  test::ScratchFolder folder;
  try {
    listFolder(folder.path() / "missing", 10);
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().message(), "No such file or directory");
  }
}

}  // namespace
}  // namespace vorlane::files
