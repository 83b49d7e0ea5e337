#include "pairing_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exit_codes.hpp"

namespace vorlane::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxNameLength = 64;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

[[noreturn]] void failLocal(const std::string& what) {
  throw ClientError(ExitCode::localFailure, what + ": " + std::strerror(errno));
}

// Creates the folder with mode 0700, or brings an existing one of ours to 0700.
void ensurePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    failLocal("cannot create " + folder.string());
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) failLocal("cannot read " + folder.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    throw ClientError(ExitCode::localFailure, folder.string() + " is not a folder of this user");
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
    failLocal("cannot make " + folder.string() + " private");
}

}  // namespace

bool isValidPairingName(std::string_view name) {
  return !name.empty() && name.size() <= maxNameLength && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), isNameChar);
}

std::string pairingNameFrom(std::string_view text) {
  std::string name;
  for (char c : text) {
    char mapped = isNameChar(c) ? c : '-';
    if (mapped == '-' && !name.empty() && name.back() == '-') continue;
    name.push_back(mapped);
  }
  auto edge = [](char c) { return c == '-' || c == '.'; };
  while (!name.empty() && edge(name.front())) name.erase(name.begin());
  if (name.size() > maxNameLength) name.resize(maxNameLength);
  while (!name.empty() && edge(name.back())) name.pop_back();
  return isValidPairingName(name) ? name : std::string();
}

PairingStore PairingStore::fromEnvironment() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && home[0] ? home : "/") / ".config";
  }
  return PairingStore(base / "vorlane" / "pairings");
}

void PairingStore::save(const std::string& name, const PairingLink& link) const {
  if (!isValidPairingName(name))
    throw ClientError(ExitCode::usage, "\"" + name + "\" is not a usable pairing name");
  ensurePrivateFolder(folder_.parent_path());
  ensurePrivateFolder(folder_);
  fs::path target = folder_ / name;
  fs::path temporary = folder_ / ("." + name + ".new");
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) failLocal("cannot write " + temporary.string());
  std::string text = link.urlString() + "\n";
  bool written = fchmod(fd, 0600) == 0 &&
                 write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 fsync(fd) == 0;
  if (close(fd) != 0) written = false;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    failLocal("cannot write " + target.string());
  }
}

std::optional<PairingLink> PairingStore::load(std::string_view name) const {
  if (!isValidPairingName(name)) return std::nullopt;
  fs::path path = folder_ / std::string(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failLocal("cannot read " + path.string());
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    close(fd);
    throw ClientError(ExitCode::localFailure,
                      path.string() + " holds a token but others may read it (chmod 600 it)");
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  auto link = PairingLink::fromString(text);
  if (!link)
    throw ClientError(ExitCode::badTarget, path.string() + " does not hold a valid pairing link");
  return link;
}

bool PairingStore::forget(std::string_view name) const {
  if (!isValidPairingName(name)) return false;
  fs::path path = folder_ / std::string(name);
  if (unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  failLocal("cannot remove " + path.string());
}

std::vector<std::string> PairingStore::names() const {
  std::vector<std::string> result;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    std::string name = entry.path().filename().string();
    if (isValidPairingName(name) && entry.is_regular_file(ec)) result.push_back(name);
  }
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace vorlane::cli
