#include "log.hpp"

#include <unistd.h>

#include <string>

namespace vorlane::cli {

void Log::always(std::string_view line) const {
  // One write per line, so lines of a log never interleave with output mid-line.
  std::string text = "vorlane: ";
  text += line;
  text += raw_ ? "\r\n" : "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vorlane::cli
