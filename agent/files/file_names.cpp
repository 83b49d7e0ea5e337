#include "files/file_names.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace vorlane::files {

namespace fs = std::filesystem;

std::optional<std::string> refusedName(std::string_view name) {
  if (name.empty()) return "A file name cannot be empty";
  if (name == "." || name == "..") return "A file name cannot be \"" + std::string(name) + "\"";
  if (name.find('/') != std::string_view::npos) return "A file name cannot hold \"/\"";
  if (name.find('\0') != std::string_view::npos) return "A file name cannot hold NUL";
  return std::nullopt;
}

std::string numberedName(std::string_view name, std::size_t n) {
  if (n == 0) return std::string(name);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(dot));
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/')
    return found->pw_dir;
  return "/";
}

fs::path resolvePath(std::string_view text, const fs::path& home) {
  fs::path path;
  if (text.empty() || text == "~") {
    path = home;
  } else if (text.starts_with("~/")) {
    path = home / fs::path(text.substr(2));
  } else if (text.front() == '/') {
    path = fs::path(text);
  } else {
    path = home / fs::path(text);
  }
  path = path.lexically_normal();
  std::string s = path.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

namespace {

// XDG_DOWNLOAD_DIR="$HOME/Downloads" from user-dirs.dirs; only "$HOME/…" and absolute values
// are meaningful there.
std::optional<fs::path> userDirsDownload(const fs::path& home) {
  fs::path config = home / ".config";
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') config = x;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) return (home.string() + value.substr(5));
    if (!value.empty() && value.front() == '/') return value;
  }
  return std::nullopt;
}

}  // namespace

fs::path downloadFolder(const fs::path& home) {
  if (const char* dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && *dir == '/')
    return resolvePath(dir, home);
  if (auto named = userDirsDownload(home)) return resolvePath(named->string(), home);
  return home / "Downloads";
}

}  // namespace vorlane::files
