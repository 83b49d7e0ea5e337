// `vorlane connect` against the tools a user would pick instead, measured in the same run:
//   bulk: `head -c N /dev/zero` through `vorlane connect` in pipe mode, through `ssh -tt` to a
//         private sshd on loopback (needs root), and read straight from a pty;
//   echo: one keystroke through an interactive `vorlane connect` (and `ssh -tt`) until its
//         echo comes back, p50 and p99.
//
// Usage: client_connect_bench <vorlane> <vorlane-agent> [--mib N] [--runs N] [--echo N]
// The machine may be shared: runs alternate between the tools, and each figure is the median
// with the range of the runs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Args {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

// Starts `args` with stdin and stdout on the given descriptors (-1: /dev/null), stderr to
// /dev/null.
pid_t start(const Args& args, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto argv = cStrings(args.argv);
  auto envp = cStrings(args.env);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs to the end with `input` on stdin; gives the stdout and the exit status.
std::string runCapture(const Args& args, const std::string& input, int* status = nullptr) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = start(args, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) < 0) perror("write");
  close(in[1]);
  std::string result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  if (pid > 0) waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return result;
}

// Seconds until `args` ends, and the bytes of its stdout (counted, not kept).
std::pair<double, std::size_t> timeOutput(const Args& args, const std::string& input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {0, 0};
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  auto t0 = Clock::now();
  pid_t pid = start(args, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) < 0) perror("write");
  close(in[1]);
  std::vector<char> buffer(1 << 20);
  std::size_t total = 0;
  ssize_t n;
  while ((n = read(out[0], buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(n);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return {std::chrono::duration<double>(Clock::now() - t0).count(), total};
}

double directPty(std::size_t bytes) {
  int master = -1;
  std::string count = std::to_string(bytes);
  auto t0 = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl("/usr/bin/head", "head", "-c", count.c_str(), "/dev/zero", nullptr);
    _exit(127);
  }
  std::vector<char> buffer(1 << 16);
  while (read(master, buffer.data(), buffer.size()) > 0) {
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(master);
  waitpid(pid, nullptr, 0);
  return s;
}

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool waitForListener(int port) {
  for (int i = 0; i < 200; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A process ended with its object.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// An sshd of our own on loopback with throwaway keys; root only.
struct PrivateSshd {
  Child process;
  int port = 0;
  std::string userKey;

  static std::unique_ptr<PrivateSshd> start(const fs::path& dir) {
    if (geteuid() != 0 || access("/usr/sbin/sshd", X_OK) != 0 || access("/usr/bin/ssh", X_OK) != 0)
      return nullptr;
    fs::create_directories("/run/sshd");
    auto sshd = std::make_unique<PrivateSshd>();
    std::string hostKey = dir / "host_key";
    sshd->userKey = dir / "user_key";
    for (const auto& key : {hostKey, sshd->userKey})
      runCapture({{"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}, {}}, "");
    fs::copy_file(sshd->userKey + ".pub", dir / "authorized_keys");
    sshd->port = freePort();
    sshd->process.pid =
        ::start({{"/usr/sbin/sshd", "-D", "-f", "/dev/null", "-p", std::to_string(sshd->port), "-o",
                  "ListenAddress=127.0.0.1", "-h", hostKey, "-o",
                  "AuthorizedKeysFile=" + (dir / "authorized_keys").string(), "-o",
                  "PermitRootLogin=yes", "-o", "StrictModes=no", "-o", "PidFile=none"},
                 {}},
                -1, -1);
    if (!waitForListener(sshd->port)) return nullptr;
    return sshd;
  }

  Args command(const std::vector<std::string>& remote) const {
    Args args{{"/usr/bin/ssh", "-tt", "-q", "-i", userKey, "-p", std::to_string(port), "-o",
               "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
               "BatchMode=yes", "root@127.0.0.1"},
              {"PATH=/usr/bin:/bin", "HOME=/root"}};
    args.argv.insert(args.argv.end(), remote.begin(), remote.end());
    return args;
  }
};

struct Figures {
  std::vector<double> values;
  double median() const {
    auto v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double min() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  double max() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
};

using vorlane::bench::percentile;

// Reads the pty until `marker` has come; false on end or after 10 s.
bool readUntil(int fd, const std::string& marker) {
  std::string seen;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (seen.find(marker) == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.size() > 8192) seen.erase(0, seen.size() - 256);
  }
  return true;
}

// Keystroke to echo through an interactive session under a pty; microseconds each.
std::vector<double> echoSamples(const Args& args, int count) {
  int master = -1;
  winsize size{30, 100, 0, 0};
  auto argv = cStrings(args.argv);
  auto envp = cStrings(args.env);
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::vector<double> samples;
  auto say = [&](const std::string& s) { return write(master, s.data(), s.size()) > 0; };
  if (say("echo READY-$((20+22))\r") && readUntil(master, "READY-42")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < count; ++i) {
      std::string key(1, static_cast<char>('a' + i % 26));
      auto t0 = Clock::now();
      if (!say(key) || !readUntil(master, key)) break;
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (i % 50 == 49) say("\x15");  // ^U keeps the line short; its echo holds no letter
    }
    say("\x15"
        "exit\r");
  }
  readUntil(master, "\x01never");  // drain until the session ends
  close(master);
  waitpid(pid, nullptr, 0);
  return samples;
}

void printFigure(const char* what, const Figures& seconds, double mib) {
  std::printf("  %-22s median %7.1f MiB/s (%.1f to %.1f) over %zu runs\n", what,
              mib / seconds.median(), mib / seconds.max(), mib / seconds.min(),
              seconds.values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <vorlane> <vorlane-agent> [--mib N] [--runs N] [--echo N]\n",
                 argv[0]);
    return 2;
  }
  std::string vorlane = argv[1], agentBinary = argv[2];
  double mib = 256;
  int runs = 3, echoCount = 2000;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--mib") mib = std::atof(argv[i + 1]);
    if (name == "--runs") runs = std::atoi(argv[i + 1]);
    if (name == "--echo") echoCount = std::atoi(argv[i + 1]);
  }
  auto bytes = static_cast<std::size_t>(mib * (1 << 20));

  char dirTemplate[] = "/tmp/vorlane-client-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  fs::path dir = dirTemplate;
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  int port = freePort();
  std::vector<std::string> env{"PATH=/usr/bin:/bin",
                               "HOME=" + std::string(getenv("HOME") ?: "/"),
                               "XDG_CONFIG_HOME=" + (dir / "config").string(),
                               "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                               "SHELL=/bin/sh",
                               "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vorlane-bench",
                               "LANG=C.UTF-8"};
  std::string pairOutput =
      runCapture({{agentBinary, "pair", "--port", std::to_string(port)}, env}, "");
  auto at = pairOutput.find("token=");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no pairing link from the agent\n");
    return 1;
  }
  std::string token = pairOutput.substr(at + 6, pairOutput.find_first_of("&\n ", at) - at - 6);
  std::string link =
      "vorlane://connect?host=127.0.0.1&port=" + std::to_string(port) + "&token=" + token;
  Child agent;
  agent.pid = start({{agentBinary, "--headless", "--port", std::to_string(port)}, env}, -1, -1);
  if (!waitForListener(port)) {
    std::fprintf(stderr, "the agent did not listen\n");
    return 1;
  }
  auto sshd = PrivateSshd::start(dir);

  Args connect{{vorlane, "connect", link}, env};
  std::string script = "head -c " + std::to_string(bytes) + " /dev/zero\n";
  Figures viaVorlane, viaSsh, direct, sshOverVorlane;
  std::size_t lastVorlaneBytes = 0, lastSshBytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto [v, vb] = timeOutput(connect, script);
    viaVorlane.values.push_back(v);
    lastVorlaneBytes = vb;
    if (sshd) {
      auto [s, sb] =
          timeOutput(sshd->command({"head -c " + std::to_string(bytes) + " /dev/zero"}), "");
      viaSsh.values.push_back(s);
      sshOverVorlane.values.push_back(s / v);
      lastSshBytes = sb;
    }
    direct.values.push_back(directPty(bytes));
  }
  std::printf(
      "bulk shell output, %.0f MiB (each run a new session: connect, shell, output, exit)\n", mib);
  printFigure("vorlane connect (pipe)", viaVorlane, mib);
  if (sshd) printFigure("ssh -tt (loopback)", viaSsh, mib);
  printFigure("direct pty read", direct, mib);
  if (sshd) {
    std::printf("  vorlane speed over ssh: median %.2fx (%.2f to %.2f)\n", sshOverVorlane.median(),
                sshOverVorlane.min(), sshOverVorlane.max());
  } else {
    std::printf("  OpenSSH comparison skipped (needs root, sshd and ssh)\n");
  }
  std::printf("  vorlane speed over direct pty: median %.2f\n",
              direct.median() / viaVorlane.median());
  std::printf("  bytes delivered in the last run: vorlane %zu, ssh %zu (of %zu, plus echo)\n",
              lastVorlaneBytes, lastSshBytes, bytes);
  if (lastVorlaneBytes < bytes) std::printf("  WARNING: vorlane delivered less than asked\n");

  if (echoCount > 0) {
    auto samples = echoSamples(connect, echoCount);
    std::printf("keystroke echo through vorlane connect over %zu: p50 %.1f us, p99 %.1f us\n",
                samples.size(), percentile(samples, 0.5), percentile(samples, 0.99));
    if (sshd) {
      auto ssh = echoSamples(sshd->command({"/bin/sh"}), echoCount);
      std::printf("keystroke echo through ssh -tt over %zu: p50 %.1f us, p99 %.1f us\n", ssh.size(),
                  percentile(ssh, 0.5), percentile(ssh, 0.99));
    }
  }
  sshd.reset();
  fs::remove_all(dir);
  return 0;
}
