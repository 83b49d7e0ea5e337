#include "local_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace vorlane::cli {

LocalTerminal::LocalTerminal() : stdinFlags_(fcntl(STDIN_FILENO, F_GETFL)) {
  termios current{};
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &current) == 0) saved_ = current;
}

LocalTerminal::~LocalTerminal() {
  restore();
}

void LocalTerminal::enterRaw() {
  if (!saved_ || raw_) return;
  termios raw = *saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) raw_ = true;
}

void LocalTerminal::restore() {
  // stdin and stdout often share one open file, so this also makes stdout blocking again.
  if (stdinFlags_ >= 0) fcntl(STDIN_FILENO, F_SETFL, stdinFlags_);
  if (raw_) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &*saved_);
    raw_ = false;
  }
}

WindowSize LocalTerminal::size() {
  winsize ws{};
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
      return {ws.ws_col, ws.ws_row};
  }
  return {};
}

bool writeFully(int fd, const void* data, std::size_t size) {
  auto bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vorlane::cli
