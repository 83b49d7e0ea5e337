#include "files/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vorlane::files {

namespace {

FolderEntry::Kind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return FolderEntry::Kind::folder;
  if (S_ISREG(mode)) return FolderEntry::Kind::file;
  return FolderEntry::Kind::other;
}

}  // namespace

const char* kindName(FolderEntry::Kind kind) {
  switch (kind) {
    case FolderEntry::Kind::folder:
      return "folder";
    case FolderEntry::Kind::file:
      return "file";
    default:
      return "other";
  }
}

FolderListing listFolder(const std::filesystem::path& folder, std::size_t most) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
  if (!dir) {
    int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category());
  }
  FolderListing listing;
  while (dirent* d = readdir(dir.get())) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(fd, d->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
    FolderEntry entry{std::move(name), kindOf(info.st_mode), S_ISLNK(info.st_mode), 0, 0};
    if (entry.link) {
      struct stat target {};
      if (fstatat(fd, d->d_name, &target, 0) == 0) {
        info = target;
        entry.kind = kindOf(info.st_mode);
      } else {
        entry.kind = FolderEntry::Kind::other;
      }
    }
    entry.size =
        entry.kind == FolderEntry::Kind::file ? static_cast<std::uint64_t>(info.st_size) : 0;
    entry.modified = info.st_mtim.tv_sec;
    listing.entries.push_back(std::move(entry));
  }
  auto order = [](const FolderEntry& a, const FolderEntry& b) {
    bool aFolder = a.kind == FolderEntry::Kind::folder,
         bFolder = b.kind == FolderEntry::Kind::folder;
    if (aFolder != bFolder) return aFolder;
    return a.name < b.name;
  };
  std::sort(listing.entries.begin(), listing.entries.end(), order);
  if (listing.entries.size() > most) {
    listing.entries.resize(most);
    listing.truncated = true;
  }
  return listing;
}

}  // namespace vorlane::files
