// Terminal throughput and echo latency through TerminalSession on a real pty.
//
//   terminal_bench [MiB] [echo samples]
//
// Throughput: `head -c` from /dev/zero streamed through the session on the server queue
// (this thread), against a tight blocking read loop on a bare pty master, both measured here.
// Echo latency: one byte written to the shell's input until its echo arrives through onOutput.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/pty/pty_host_linux.hpp"
#include "terminal/terminal_session.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Reference: the same command on a bare pty, read as fast as a blocking loop can.
double bareThroughput(std::size_t bytes) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  grantpt(master);
  unlockpt(master);
  int slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
  std::string count = std::to_string(bytes);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    execl("/usr/bin/head", "head", "-c", count.c_str(), "/dev/zero", nullptr);
    _exit(127);
  }
  close(slave);
  std::vector<char> buffer(64 * 1024);
  std::size_t received = 0;
  for (;;) {
    ssize_t n = read(master, buffer.data(), buffer.size());
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the writer is gone
    }
  }
  double elapsed = seconds(Clock::now() - start);
  waitpid(pid, nullptr, 0);
  close(master);
  if (received != bytes) std::fprintf(stderr, "bare pty: %zu of %zu bytes\n", received, bytes);
  return static_cast<double>(received) / elapsed;
}

struct Shell {
  boost::asio::io_context queue;
  std::shared_ptr<vorlane::TerminalSession> session;
  std::size_t received = 0;
  bool exited = false;
  bool stopOnOutput = false;
  Clock::time_point lastOutput;

  Shell() {
    session =
        std::make_shared<vorlane::TerminalSession>(queue, vorlane::platform::ptyHostLinuxFactory());
    session->onOutput = [this](vorlane::ByteView bytes) {
      received += bytes.size();
      lastOutput = Clock::now();
      if (stopOnOutput) queue.stop();
    };
    session->onExit = [this](std::int32_t) {
      exited = true;
      queue.stop();
    };
    session->attach(80, 24);
    settle();
  }

  template <typename Predicate>
  void runUntil(Predicate done) {
    while (!done()) {
      queue.restart();
      queue.run_for(20ms);
    }
  }

  // Runs the queue as the server does, until onExit (or onOutput, if asked) stops it.
  void runUntilStopped() {
    queue.restart();
    queue.run();
  }

  // Waits until the shell has printed its prompt and gone quiet.
  void settle() {
    lastOutput = Clock::now();
    runUntil([&] { return Clock::now() - lastOutput > 300ms; });
  }

  void type(std::string_view text) { session->write(vorlane::asBytes(text)); }
};

double sessionThroughput(std::size_t bytes) {
  Shell shell;
  shell.type("stty -echo\n");
  shell.settle();
  shell.received = 0;
  auto start = Clock::now();
  shell.type("exec head -c " + std::to_string(bytes) + " /dev/zero\n");
  shell.runUntilStopped();
  double elapsed = seconds(Clock::now() - start);
  if (shell.received < bytes) {
    std::fprintf(stderr, "session: %zu of %zu bytes\n", shell.received, bytes);
  }
  return static_cast<double>(shell.received) / elapsed;
}

std::vector<double> echoLatencies(int samples) {
  Shell shell;
  std::vector<double> micros;
  for (int i = 0; i < samples + 200; ++i) {
    // A character, then its erase, so the line never fills up.
    std::string_view key = i % 2 == 0 ? "a" : "\x7f";
    std::size_t before = shell.received;
    auto start = Clock::now();
    shell.stopOnOutput = true;
    shell.type(key);
    shell.runUntilStopped();
    auto elapsed = Clock::now() - start;
    shell.stopOnOutput = false;
    if (shell.received == before) break;
    if (i >= 200) micros.push_back(seconds(elapsed) * 1e6);
    // Let the rest of a multi-byte echo arrive before the next sample.
    shell.queue.restart();
    shell.queue.run_for(200us);
  }
  shell.session->close();
  shell.runUntilStopped();
  std::sort(micros.begin(), micros.end());
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  int samples = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::size_t bytes = mib * 1024 * 1024;
  if (getenv("SHELL") == nullptr || access(getenv("SHELL"), X_OK) != 0) {
    setenv("SHELL", "/bin/sh", 1);
  }
  signal(SIGPIPE, SIG_IGN);

  std::printf("shell %s, %zu MiB per run\n", getenv("SHELL"), mib);
  // Alternating pairs; the median of the pairs' ratios is the figure least moved by other load.
  constexpr int pairs = 5;
  std::vector<double> ratios;
  double bestBare = 0, bestSession = 0;
  for (int run = 0; run < pairs; ++run) {
    double bare = bareThroughput(bytes);
    double session = sessionThroughput(bytes);
    std::printf("run %d: bare pty %.0f MiB/s, session %.0f MiB/s, ratio %.3f\n", run + 1,
                bare / (1 << 20), session / (1 << 20), session / bare);
    ratios.push_back(session / bare);
    bestBare = std::max(bestBare, bare);
    bestSession = std::max(bestSession, session);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("throughput: median ratio %.3f; best bare pty %.0f MiB/s, best session %.0f MiB/s\n",
              ratios[pairs / 2], bestBare / (1 << 20), bestSession / (1 << 20));

  std::vector<double> micros = echoLatencies(samples);
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("echo latency over %zu keys: p50 %.1f us, p99 %.1f us, max %.1f us\n", micros.size(),
              at(0.5), at(0.99), micros.back());
  return 0;
}
