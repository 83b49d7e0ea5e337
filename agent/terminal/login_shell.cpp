#include "terminal/login_shell.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace vorlane {
namespace {

// Runs `use` on this user's password entry, if there is one.
template <typename Use>
void withPasswordEntry(Use use) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int error = getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found);
    if (error == ERANGE && scratch.size() < (1u << 20)) {
      scratch.resize(scratch.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr) use(*found);
    return;
  }
}

const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string_view keyOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::string loginShellPath() {
  if (const char* shell = nonEmptyVariable("SHELL")) return shell;
  std::string shell;
  withPasswordEntry([&](const passwd& entry) {
    if (entry.pw_shell != nullptr) shell = entry.pw_shell;
  });
  if (!shell.empty()) return shell;
  return access("/bin/zsh", X_OK) == 0 ? "/bin/zsh" : "/bin/sh";
}

std::string homeDirectory() {
  std::string home;
  withPasswordEntry([&](const passwd& entry) {
    if (entry.pw_dir != nullptr) home = entry.pw_dir;
  });
  if (!home.empty()) return home;
  if (const char* variable = nonEmptyVariable("HOME")) return variable;
  return "/";
}

std::string loginProcessName(std::string_view shellPath) {
  while (shellPath.size() > 1 && shellPath.back() == '/') shellPath.remove_suffix(1);
  std::size_t slash = shellPath.rfind('/');
  if (slash != std::string_view::npos && shellPath.size() > 1) shellPath.remove_prefix(slash + 1);
  std::string name(1, '-');
  name.append(shellPath);
  return name;
}

std::vector<std::string> shellEnvironment(const std::vector<std::string>& inherited,
                                          const std::string& home) {
  std::vector<std::string> result;
  result.reserve(inherited.size() + 5);
  bool hasLang = false;
  for (const std::string& entry : inherited) {
    std::string_view key = keyOf(entry);
    if (key == "TERM" || key == "COLORTERM" || key == "HOME" || key == "VORLANE") continue;
    if (key == "LANG") hasLang = true;
    result.push_back(entry);
  }
  result.emplace_back("TERM=xterm-256color");
  result.emplace_back("COLORTERM=truecolor");
  if (!hasLang) result.emplace_back("LANG=en_US.UTF-8");
  result.push_back("HOME=" + home);
  result.emplace_back("VORLANE=1");
  return result;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    result.emplace_back(*entry);
  }
  return result;
}

}  // namespace vorlane
