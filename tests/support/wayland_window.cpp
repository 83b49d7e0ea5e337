#include "wayland_window.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace vorlane::test {

std::unique_ptr<WaylandWindow> WaylandWindow::open(const std::string& socket, std::uint32_t rgb) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(fromChild, O_CLOEXEC) != 0) return nullptr;
  char color[16];
  std::snprintf(color, sizeof color, "%06x", rgb);
  std::string display = "WAYLAND_DISPLAY=" + socket;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    putenv(display.data());
    execl(VORLANE_WAYLAND_TEST_CLIENT, "wayland_test_client", color, nullptr);
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) return nullptr;
  std::unique_ptr<WaylandWindow> window(new WaylandWindow(pid, toChild[1], fromChild[0]));
  auto shown = window->lines("ready", 1, std::chrono::seconds(5));
  if (shown.empty()) return nullptr;
  return window;
}

WaylandWindow::WaylandWindow(pid_t pid, int in, int out)
    : pid_(pid), in_(in), out_(out), reader_([this] { read(); }) {}

WaylandWindow::~WaylandWindow() {
  close(in_);
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  reader_.join();
  close(out_);
}

void WaylandWindow::read() {
  std::string pending;
  char chunk[512];
  for (;;) {
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
}

bool WaylandWindow::paint(std::uint32_t rgb) {
  char line[32];
  std::snprintf(line, sizeof line, "color %06x\n", rgb);
  return request(line);
}

bool WaylandWindow::paintPattern(int shift) {
  return request("pattern " + std::to_string(shift) + "\n");
}

bool WaylandWindow::request(const std::string& line) {
  std::size_t before = lines("painted", 0, std::chrono::milliseconds(0)).size();
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  return lines("painted", before + 1).size() > before;
}

std::vector<std::string> WaylandWindow::waitFor(
    const std::function<bool(const std::vector<std::string>&)>& done,
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return done(lines_); });
  return lines_;
}

std::vector<std::string> WaylandWindow::lines(const std::string& prefix, std::size_t count,
                                              std::chrono::milliseconds timeout) {
  auto pick = [&](const std::vector<std::string>& all) {
    std::vector<std::string> out;
    for (const auto& line : all)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  };
  return pick(waitFor([&](const auto& all) { return pick(all).size() >= count; }, timeout));
}

void WaylandWindow::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::pair<double, double> WaylandWindow::pointerAt(double x, double y,
                                                   std::chrono::milliseconds timeout) {
  std::pair<double, double> last{-1, -1};
  waitFor(
      [&](const std::vector<std::string>& all) {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
          auto w = words(*it);
          if (w.size() == 3 && (w[0] == "motion" || w[0] == "enter")) {
            last = {std::stod(w[1]), std::stod(w[2])};
            break;
          }
        }
        return last.first == x && last.second == y;
      },
      timeout);
  return last;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace vorlane::test
