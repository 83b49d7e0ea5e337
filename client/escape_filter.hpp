#pragma once

// The `~` escapes of an interactive session, recognised only at the start of a line (after
// Enter, or before anything was typed): `~.` disconnects, `~~` sends one `~`, and `~`
// followed by anything else sends both characters.

#include <string>
#include <string_view>

namespace vorlane::cli {

class EscapeFilter {
 public:
  struct Result {
    std::string forward;      // bytes for the remote shell
    bool disconnect = false;  // `~.` seen; bytes after it are dropped
  };

  Result feed(std::string_view input);

 private:
  enum class State { lineStart, midLine, afterTilde };
  State state_ = State::lineStart;
};

}  // namespace vorlane::cli
