#pragma once

// The connection log of -v: one line an event on stderr, never the token.

#include <string_view>

namespace vorlane::cli {

class Log {
 public:
  explicit Log(bool verbose) : verbose_(verbose) {}
  bool verbose() const { return verbose_; }
  // While the local terminal is raw, lines end in CR LF so they start at the left edge.
  void setRawTerminal(bool raw) { raw_ = raw; }

  // Logged with -v only.
  void operator()(std::string_view line) const {
    if (verbose_) always(line);
  }
  // Always shown: warnings and the reason a command failed.
  void always(std::string_view line) const;

 private:
  bool verbose_;
  bool raw_ = false;
};

}  // namespace vorlane::cli
