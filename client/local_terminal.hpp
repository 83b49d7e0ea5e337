#pragma once

// The local terminal of an interactive session: raw mode while connected, and the state of
// stdin (its termios and file status flags, which the event loop makes non-blocking) put back
// on every way out.

#include <termios.h>

#include <cstdint>
#include <optional>

namespace vorlane::cli {

struct WindowSize {
  std::int64_t cols = 80;
  std::int64_t rows = 24;
  bool operator==(const WindowSize&) const = default;
};

class LocalTerminal {
 public:
  LocalTerminal();
  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // True when stdin is a terminal: an interactive session with raw mode and ~ escapes.
  bool interactive() const { return saved_.has_value(); }
  void enterRaw();
  void restore();

  // The size of the terminal on stdin or stdout; 80x24 when neither is one.
  static WindowSize size();

 private:
  std::optional<termios> saved_;
  int stdinFlags_;
  bool raw_ = false;
};

// Writes all of `size` bytes to `fd`, waiting out a non-blocking descriptor; false when the
// descriptor is gone.
bool writeFully(int fd, const void* data, std::size_t size);

}  // namespace vorlane::cli
