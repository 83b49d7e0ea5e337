#pragma once

// Runs a piece of a test as an unprivileged user. Root ignores file modes, so a folder that a
// user may not write can only be shown to a process that is not root.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vorlane::test {

inline constexpr uid_t nobodyId = 65534;

// The text `body` returns, run in a forked child that became `nobody` (uid and gid 65534), or
// in this process when it is not root. No value when neither is possible.
inline std::optional<std::string> runUnprivileged(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setgid(nobodyId) != 0 || setuid(nobodyId) != 0) _exit(2);
    std::string text = body();
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = write(out[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Lets `nobody` into `dir` when the test runs as root (mkdtemp's folders are 0700).
inline void openTo(const std::filesystem::path& dir) {
  if (geteuid() == 0) chown(dir.c_str(), nobodyId, nobodyId);
}

}  // namespace vorlane::test
