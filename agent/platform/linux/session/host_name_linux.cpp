#include "platform/linux/session/host_name_linux.hpp"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vorlane::platform {
namespace {

constexpr std::string_view kKey = "PRETTY_HOSTNAME";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The value after `KEY=` on one line: quotes removed, backslash escapes applied the way a
// shell would, unquoted trailing blanks dropped.
std::string unquote(std::string_view raw) {
  std::string value;
  std::size_t blanksAtEnd = 0;  // unquoted blanks that end the value if nothing follows
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\'') {
      auto end = raw.find('\'', i + 1);
      if (end == std::string_view::npos) end = raw.size();
      value.append(raw.substr(i + 1, end - i - 1));
      i = end;
      blanksAtEnd = 0;
    } else if (c == '"') {
      for (++i; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() &&
            std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos)
          ++i;
        value.push_back(raw[i]);
      }
      blanksAtEnd = 0;
    } else if (c == '\\' && i + 1 < raw.size()) {
      value.push_back(raw[++i]);
      blanksAtEnd = 0;
    } else if (c == '#' && (i == 0 || isBlank(raw[i - 1]))) {
      break;  // a comment after the value
    } else {
      value.push_back(c);
      blanksAtEnd = isBlank(c) ? blanksAtEnd + 1 : 0;
    }
  }
  value.resize(value.size() - blanksAtEnd);
  return value;
}

}  // namespace

std::string prettyHostName(std::string_view machineInfo) {
  std::string found;
  while (!machineInfo.empty()) {
    auto eol = machineInfo.find('\n');
    std::string_view line = machineInfo.substr(0, eol);
    machineInfo = eol == std::string_view::npos ? std::string_view() : machineInfo.substr(eol + 1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    if (line.starts_with("export ")) line.remove_prefix(7);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    found = unquote(line);  // the last assignment wins, as in a shell
  }
  return found;
}

std::string computerName() {
  std::ifstream file("/etc/machine-info");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    auto pretty = prettyHostName(text.str());
    if (!pretty.empty()) return pretty;
  }
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vorlane::platform
