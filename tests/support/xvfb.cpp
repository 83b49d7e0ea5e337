#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace vorlane::test {
namespace {

bool installed(const char* name) {
  for (const std::string dir : {"/usr/bin/", "/usr/local/bin/"}) {
    if (access((dir + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct Spawned {
  pid_t pid = -1;
  std::string display;
};

// Starts an X server given `-displayfd 3` among `args` and waits until it names its display,
// which it does once it accepts clients.
std::optional<Spawned> spawnServer(std::vector<std::string> args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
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
    return std::nullopt;
  }
  return Spawned{pid, ":" + number};
}

std::string geometry(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

bool xvfbInstalled() {
  return installed("Xvfb");
}

bool xvncInstalled() {
  return installed("Xvnc");
}

std::unique_ptr<Xvfb> Xvfb::start(int width, int height, int depth) {
  if (!xvfbInstalled()) return nullptr;
  auto server = spawnServer({"Xvfb", "-displayfd", "3", "-screen", "0",
                             geometry(width, height) + "x" + std::to_string(depth), "-nolisten",
                             "tcp", "-noreset"});
  if (!server) return nullptr;
  return std::unique_ptr<Xvfb>(new Xvfb(server->pid, server->display));
}

std::unique_ptr<Xvfb> Xvfb::startOnUnsharedNumber(int width, int height) {
  if (!xvfbInstalled()) return nullptr;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> numbers(20000, 29999);
  // A number in use makes the server exit without naming it; try another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto server =
        spawnServer({"Xvfb", ":" + std::to_string(numbers(random)), "-displayfd", "3", "-screen",
                     "0", geometry(width, height) + "x24", "-nolisten", "tcp", "-noreset"});
    if (server)
      return std::unique_ptr<Xvfb>(
          new Xvfb(server->pid, server->display, geometry(width, height) + "x24"));
  }
  return nullptr;
}

std::unique_ptr<Xvfb> Xvfb::startResizable(int width, int height) {
  if (!xvncInstalled()) return nullptr;
  // No VNC port: the test only needs the X side.
  auto server =
      spawnServer({"Xvnc", "-displayfd", "3", "-geometry", geometry(width, height), "-depth", "24",
                   "-SecurityTypes", "None", "-rfbport", "-1", "-nolisten", "tcp", "-noreset"});
  if (!server) return nullptr;
  return std::unique_ptr<Xvfb>(new Xvfb(server->pid, server->display));
}

bool Xvfb::restart() {
  kill();
  if (screen_.empty()) return false;
  auto server = spawnServer({"Xvfb", display_, "-displayfd", "3", "-screen", "0", screen_,
                             "-nolisten", "tcp", "-noreset"});
  if (!server) return false;
  pid_ = server->pid;
  return server->display == display_;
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
