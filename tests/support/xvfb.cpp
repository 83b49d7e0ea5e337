#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace vorlane::test {

bool xvfbInstalled() {
  for (const char* dir : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (access(dir, X_OK) == 0) return true;
  }
  return false;
}

namespace {

// Starts Xvfb on `display` (":N"), or on a number of its own choice when empty; the display it
// accepts clients on, or empty when it did not come up.
std::string spawnXvfb(const std::string& display, const std::string& screen, pid_t& pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};

  // Xvfb writes the display number it chose to this descriptor once it accepts clients.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-noreset"};
  if (!display.empty()) args.insert(args.begin() + 1, display);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid = -1;
    return {};
  }

  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (poll(&pfd, 1, 10000) > 0) {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return {};
  }
  return ":" + number;
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(int width, int height, int depth) {
  if (!xvfbInstalled()) return nullptr;
  std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  pid_t pid = -1;
  std::string display = spawnXvfb({}, screen, pid);
  if (display.empty()) return nullptr;
  return std::unique_ptr<Xvfb>(new Xvfb(pid, display, screen));
}

std::unique_ptr<Xvfb> Xvfb::startOnAnUncommonNumber(int width, int height, int depth) {
  if (!xvfbInstalled()) return nullptr;
  std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // Servers started with -displayfd take the lowest free numbers; this one stays far above.
  const int first = 400 + static_cast<int>(getpid() % 400);
  for (int number = first; number < first + 20; ++number) {
    pid_t pid = -1;
    std::string display = ":" + std::to_string(number);
    if (spawnXvfb(display, screen, pid) == display)
      return std::unique_ptr<Xvfb>(new Xvfb(pid, display, screen));
  }
  return nullptr;
}

bool Xvfb::restart() {
  kill();
  return spawnXvfb(display_, screen_, pid_) == display_;
}

void Xvfb::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Xvfb::~Xvfb() {
  kill();
}

}  // namespace vorlane::test
