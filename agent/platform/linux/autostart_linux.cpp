#include "platform/linux/autostart_linux.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/config_files_linux.hpp"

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

}  // namespace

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
  return makeAutostartLoginItem(configHome() / "autostart" / "vorlane-agent.desktop",
                                error ? std::filesystem::path() : self);
}

}  // namespace vorlane::platform
