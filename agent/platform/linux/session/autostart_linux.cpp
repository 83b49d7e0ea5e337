#include "platform/linux/session/autostart_linux.hpp"

#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/session/config_files_linux.hpp"

namespace vorlane::platform {
namespace {

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

class AutostartLoginItem final : public LoginItem {
 public:
  AutostartLoginItem(std::filesystem::path entry, std::filesystem::path executable)
      : entry_(std::move(entry)), executable_(std::move(executable)) {}

  bool enabled() override {
    std::ifstream in(entry_);
    if (!in) return false;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
      auto text = trim(line);
      if (text.starts_with('[')) {
        inMainGroup = text == "[Desktop Entry]";
        continue;
      }
      if (!inMainGroup) continue;
      auto equals = text.find('=');
      if (equals == std::string::npos) continue;
      if (trim(text.substr(0, equals)) == "Hidden" && trim(text.substr(equals + 1)) == "true")
        return false;
    }
    return true;
  }

  std::optional<std::string> setEnabled(bool on) override {
    if (!on) {
      std::error_code error;
      std::filesystem::remove(entry_, error);
      if (error) return error.message();
      return std::nullopt;
    }
    if (executable_.empty()) return std::string("the agent's executable is unknown");
    std::error_code error;
    std::filesystem::create_directories(entry_.parent_path(), error);
    if (error) return error.message();
    std::string content =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vorlane\n"
        "Comment=Lets your paired phone control this computer\n"
        "Exec=" +
        desktopExecValue(executable_.string()) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (auto failed = writeFileAtomically(entry_, content, 0644)) return failed.message();
    return std::nullopt;
  }

 private:
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// Desktop entries escape a backslash once at the string level, below the Exec quoting rules.
std::string unescapeStringLevel(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    text += value[i];
  }
  return text;
}

std::string escapeStringLevel(std::string_view text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The first argument of a string-level-unescaped Exec value and where the rest begins.
std::pair<std::string, std::size_t> firstExecArgument(std::string_view exec) {
  std::string program;
  std::size_t i = 0;
  if (!exec.empty() && exec[0] == '"') {
    for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    if (i < exec.size()) ++i;
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) program += exec[i];
  }
  for (std::size_t j = 0; j + 1 < program.size(); ++j)
    if (program[j] == '%' && program[j + 1] == '%') program.erase(j, 1);
  return {program, i};
}

}  // namespace

std::optional<std::string> execProgram(std::string_view execValue) {
  auto program = firstExecArgument(unescapeStringLevel(execValue)).first;
  if (program.empty()) return std::nullopt;
  return program;
}

bool repointStaleAutostartEntry(const std::filesystem::path& entry,
                                const std::filesystem::path& executable) {
  if (executable.empty()) return false;
  std::ifstream in(entry);
  if (!in) return false;
  std::string content, line;
  bool inMainGroup = false, changed = false;
  while (std::getline(in, line)) {
    auto text = trim(line);
    if (text.starts_with('[')) inMainGroup = text == "[Desktop Entry]";
    if (inMainGroup && !changed && text.starts_with("Exec=")) {
      auto exec = unescapeStringLevel(std::string_view(text).substr(5));
      auto [program, end] = firstExecArgument(exec);
      std::error_code error;
      // Only an absolute path that no longer exists (a removed build folder, an uninstalled
      // copy) is ours to mend; a bare name found through PATH is the user's choice.
      if (!program.empty() && program.front() == '/' && program != executable.string() &&
          !std::filesystem::exists(program, error)) {
        // Arguments after the program stay as the user wrote them.
        line =
            "Exec=" + desktopExecValue(executable.string()) + escapeStringLevel(exec.substr(end));
        changed = true;
      }
    }
    content += line + "\n";
  }
  if (!changed) return false;
  return !writeFileAtomically(entry, content, 0644);
}

std::string desktopExecValue(const std::string& executable) {
  // Field codes start with '%'; a literal one is doubled.
  std::string escaped;
  bool needsQuotes = false;
  for (char c : executable) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
      needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  if (!needsQuotes) return escaped;
  // Inside quotes, desktop files escape the backslash once more for the string level.
  std::string quoted = "\"";
  for (char c : escaped) {
    if (c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::shared_ptr<LoginItem> makeAutostartLoginItem(std::filesystem::path entry,
                                                  std::filesystem::path executable) {
  return std::make_shared<AutostartLoginItem>(std::move(entry), std::move(executable));
}

std::shared_ptr<LoginItem> makeAutostartLoginItem() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self.clear();
  auto entry = configHome() / "autostart" / "vorlane-agent.desktop";
  repointStaleAutostartEntry(entry, self);
  return makeAutostartLoginItem(entry, self);
}

}  // namespace vorlane::platform
