#pragma once

// Compositors that refuse root (sway) or run a desktop session of their own (mutter) run under
// an unprivileged system account when the tests are root.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vorlane::test {

// Whether `program` is installed in one of the system's program folders.
inline bool programInstalled(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The uid and gid to run a compositor as: ourselves, or when root the account `name`, made on
// first use. False, with `why`, where it cannot be made.
inline bool compositorAccount(const char* name, uid_t& uid, gid_t& gid, std::string& why) {
  uid = getuid();
  gid = getgid();
  if (uid != 0) return true;
  passwd* account = getpwnam(name);
  if (account == nullptr) {
    std::string command =
        std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + name +
        " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || (account = getpwnam(name)) == nullptr) {
      why = std::string("cannot make the unprivileged account ") + name;
      return false;
    }
  }
  uid = account->pw_uid;
  gid = account->pw_gid;
  return true;
}

// Starts `argv` (searched on the PATH of `env`) in a session of its own as `uid`/`gid` when
// root, with `env` as its whole environment, stdin from /dev/null and its output in `log`. The
// child's pid, or -1.
inline pid_t spawnAs(uid_t uid, gid_t gid, std::vector<std::string> argv,
                     std::vector<std::string> env, const std::string& log) {
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    setsid();
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(126);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace vorlane::test
