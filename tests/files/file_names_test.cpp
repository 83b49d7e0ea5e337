#include "files/file_names.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "scratch_folder.hpp"

namespace vorlane::files {
namespace {

TEST(FileNames, NamesThatWouldLeaveTheFolderAreRefused) {
  using namespace std::string_literals;
  for (std::string name : {""s, "."s, ".."s, "a/b"s, "/etc"s, "../up"s, "a\0b"s})
    EXPECT_TRUE(refusedName(name)) << "\"" << name << "\"";
  for (std::string name : {"photo.jpg"s, ".bashrc"s, "..."s, "a b (1).txt"s, "a\\b"s, "日記.txt"s})
    EXPECT_FALSE(refusedName(name)) << name;
}

TEST(FileNames, ATakenNameGetsANumberBeforeItsExtension) {
  struct Case {
    const char* name;
    std::size_t n;
    const char* expected;
  };
  for (const auto& c :
       {Case{"photo.jpg", 0, "photo.jpg"}, Case{"photo.jpg", 1, "photo (1).jpg"},
        Case{"photo.jpg", 12, "photo (12).jpg"}, Case{"README", 2, "README (2)"},
        Case{".bashrc", 1, ".bashrc (1)"}, Case{"archive.tar.gz", 1, "archive.tar (1).gz"}})
    EXPECT_EQ(numberedName(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(FileNames, PathsAreAbsoluteOrBelowHome) {
  const std::filesystem::path home = "/home/ann";
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const auto& c : {Case{"", "/home/ann"}, Case{"~", "/home/ann"},
                        Case{"~/Photos", "/home/ann/Photos"}, Case{"Photos/", "/home/ann/Photos"},
                        Case{"/etc/hosts", "/etc/hosts"}, Case{"a/../b/./c", "/home/ann/b/c"},
                        Case{"..", "/home"}, Case{"/", "/"}, Case{"//tmp//x/", "/tmp/x"}})
    EXPECT_EQ(resolvePath(c.text, home), c.expected) << c.text;
}

TEST(FileNames, DownloadFolderComesFromTheEnvironmentThenUserDirsThenDownloads) {
  test::ScratchFolder config;
  const std::filesystem::path home = "/home/ann";
  unsetenv("XDG_DOWNLOAD_DIR");
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  EXPECT_EQ(downloadFolder(home), "/home/ann/Downloads");
  config.write("user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  EXPECT_EQ(downloadFolder(home), "/home/ann/Téléchargements");
  setenv("XDG_DOWNLOAD_DIR", "/srv/in", 1);
  EXPECT_EQ(downloadFolder(home), "/srv/in");
  unsetenv("XDG_DOWNLOAD_DIR");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorlane::files
