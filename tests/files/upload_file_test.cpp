#include "files/upload_file.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace vorlane::files {
namespace {

using Temporary = UploadFile::Temporary;

ByteView bytesOf(const std::string& text) {
  return asBytes(text);
}

std::unique_ptr<UploadFile> uploadOf(const test::ScratchFolder& folder, const std::string& name,
                                     const std::string& contents, Temporary temporary) {
  auto file = UploadFile::create(folder.path(), name, contents.size(), temporary);
  EXPECT_FALSE(file->write(bytesOf(contents)));
  return file;
}

class UploadFileTest : public testing::TestWithParam<Temporary> {};

TEST_P(UploadFileTest, ATakenNameIsNeverReplaced) {
  test::ScratchFolder folder;
  folder.write("photo.jpg", "old");
  EXPECT_EQ(uploadOf(folder, "photo.jpg", "new", GetParam())->commit(),
            folder.path() / "photo (1).jpg");
  EXPECT_EQ(uploadOf(folder, "photo.jpg", "newer", GetParam())->commit(),
            folder.path() / "photo (2).jpg");
  EXPECT_EQ(uploadOf(folder, "notes", "x", GetParam())->commit(), folder.path() / "notes");
  EXPECT_EQ(folder.read("photo.jpg"), "old");
  EXPECT_EQ(folder.read("photo (1).jpg"), "new");
  EXPECT_EQ(folder.read("photo (2).jpg"), "newer");
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"notes", "photo (1).jpg", "photo (2).jpg", "photo.jpg"}));
}

TEST_P(UploadFileTest, NothingIsSeenUnderItsNameBeforeCommitAndNothingStaysWithoutOne) {
  test::ScratchFolder folder;
  {
    auto file = UploadFile::create(folder.path(), "big.bin", 1 << 20, GetParam());
    ASSERT_FALSE(file->write(bytesOf(std::string(4096, 'a'))));
    auto names = folder.names();
    if (file->temporaryName().empty()) {
      EXPECT_TRUE(names.empty());
    } else {
      // A hidden name of its own, never the target's.
      ASSERT_EQ(names, std::vector<std::string>{file->temporaryName()});
      EXPECT_EQ(names[0][0], '.');
    }
  }
  EXPECT_TRUE(folder.names().empty());
}

TEST_P(UploadFileTest, AShortUploadKeepsOnlyWhatWasWritten) {
  test::ScratchFolder folder;
  auto file = UploadFile::create(folder.path(), "part", 100, GetParam());
  ASSERT_FALSE(file->write(bytesOf("abc")));
  file->commit();
  EXPECT_EQ(folder.read("part"), "abc");
}

TEST_P(UploadFileTest, AMissingFolderGivesTheSystemsReason) {
  test::ScratchFolder folder;
  try {
    UploadFile::create(folder.path() / "nowhere", "a", 1, GetParam());
    FAIL() << "created in a missing folder";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

// A small tmpfs of its own, where the test may mount one.
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directory(where_);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    error_ = errno;
  }
  ~FullDisk() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string why() const { return std::strerror(error_); }

 private:
  std::filesystem::path where_;
  bool mounted_;
  int error_;
};

TEST_P(UploadFileTest, AFullDiskIsTheSystemsClearError) {
  test::ScratchFolder scratch;
  FullDisk disk(scratch.path() / "small");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  const auto folder = scratch.path() / "small";
  // Announced: refused before a byte is sent.
  try {
    UploadFile::create(folder, "big", 1 << 20, GetParam());
    FAIL() << "1 MiB announced on a 256 KiB disk";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
  }
  // Unannounced: the write that does not fit fails, and the part goes when the upload does.
  {
    auto file = UploadFile::create(folder, "big", 0, GetParam());
    std::error_code error;
    const std::string block(64 << 10, 'x');
    for (int i = 0; i < 16 && !error; ++i) error = file->write(bytesOf(block));
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_EQ(error.message(), "No space left on device");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, UploadFileTest,
                         testing::Values(Temporary::unnamedWherePossible, Temporary::named),
                         [](const auto& info) {
                           return info.param == Temporary::named ? "Named" : "Unnamed";
                         });

TEST(UploadFile, NamesThatLeaveTheFolderAreRefused) {
  test::ScratchFolder folder;
  for (const char* name : {"../escape", "..", "a/b"})
    EXPECT_THROW(UploadFile::create(folder.path(), name, 1), std::system_error) << name;
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace vorlane::files
