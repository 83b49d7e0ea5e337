#include "files/download_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "scratch_folder.hpp"

namespace vorlane::files {
namespace {

std::string refusal(const std::filesystem::path& path) {
  try {
    DownloadFile::open(path);
  } catch (const std::system_error& e) {
    return e.code().message();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "opened";
}

TEST(DownloadFile, AFileIsReadInChunksToItsEnd) {
  test::ScratchFolder folder;
  const std::string contents(300000, 'q');
  folder.write("f", contents);
  auto file = DownloadFile::open(folder.path() / "f");
  EXPECT_EQ(file->size(), contents.size());
  std::string read;
  for (Bytes chunk; !(chunk = file->read(128 << 10)).empty();) {
    EXPECT_LE(chunk.size(), 128u << 10);
    read.append(chunk.begin(), chunk.end());
  }
  EXPECT_EQ(read, contents);
}

TEST(DownloadFile, WhatIsNotARegularFileIsRefusedWithTheReason) {
  test::ScratchFolder folder;
  std::filesystem::create_directory(folder.path() / "dir");
  // A pipe with no writer: opening it for reading must neither wait nor succeed.
  ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("dir", folder.path() / "link-to-dir");
  EXPECT_EQ(refusal(folder.path() / "dir"), "Is a directory");
  EXPECT_EQ(refusal(folder.path() / "link-to-dir"), "Is a directory");
  EXPECT_EQ(refusal(folder.path() / "pipe"), notRegularFile);
  EXPECT_EQ(refusal("/dev/null"), notRegularFile);
  EXPECT_EQ(refusal(folder.path() / "missing"), "No such file or directory");
}

}  // namespace
}  // namespace vorlane::files
