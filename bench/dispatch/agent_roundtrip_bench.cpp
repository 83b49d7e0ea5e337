// What a phone feels of the whole agent: ping round trips, keystroke echo through the shell,
// bulk terminal output against a direct pty read and against OpenSSH, and screen frames.
//
// Usage: agent_roundtrip_bench <vorlane-agent> [--bulk-mib N] [--bulk-pairs N] [--seconds N]
// Prints one line per figure. Runs as any user; the OpenSSH comparison needs root and sshd.

#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "cpu_time.hpp"
#include "screen_scenes.hpp"
#include "xvfb.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}
double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

using vorlane::bench::percentile;
using vorlane::test::threadCpuSeconds;

int freePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::string runCapture(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A phone speaking to the agent over a real WebSocket.
class Phone {
 public:
  explicit Phone(int port) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.read_message_max(64 << 20);
    ws_.handshake("127.0.0.1", "/");
  }
  void sendText(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void sendBinary(std::uint8_t channel, const std::string& payload) {
    std::string frame(1, static_cast<char>(channel));
    frame += payload;
    ws_.binary(true);
    ws_.write(asio::buffer(frame));
  }
  // One whole message; `isText` tells its kind.
  std::string read(bool& isText) {
    buffer_.clear();
    ws_.read(buffer_);
    isText = ws_.got_text();
    return beast::buffers_to_string(buffer_.data());
  }
  std::string readText() {
    for (;;) {
      bool isText;
      std::string m = read(isText);
      if (isText) return m;
    }
  }
  std::size_t readIntoBuffer(bool& isText) {
    buffer_.clear();
    std::size_t n = ws_.read(buffer_);
    isText = ws_.got_text();
    return n;
  }
  const beast::flat_buffer& buffer() const { return buffer_; }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

std::string tokenFromLink(const std::string& pairOutput) {
  auto at = pairOutput.find("token=");
  if (at == std::string::npos) return {};
  auto end = pairOutput.find_first_of("&\n ", at);
  return pairOutput.substr(at + 6, end - at - 6);
}

void benchPing(Phone& phone, int count) {
  std::vector<double> rtt;
  rtt.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    phone.sendText(R"({"type":"ping"})");
    phone.readText();
    rtt.push_back(micros(Clock::now() - t0));
  }
  std::printf("ping round trip over %d: p50 %.1f us, p99 %.1f us\n", count, percentile(rtt, 0.5),
              percentile(rtt, 0.99));
}

// Reads terminal output until `marker` shows up; returns the bytes of output seen.
std::size_t readTerminalUntil(Phone& phone, const std::string& marker,
                              std::size_t* frames = nullptr) {
  std::size_t total = 0;
  std::string tail;
  for (;;) {
    bool isText;
    phone.readIntoBuffer(isText);
    if (isText) continue;
    auto data = static_cast<const char*>(phone.buffer().data().data());
    std::size_t size = phone.buffer().size();
    if (size == 0 || data[0] != 1) continue;
    total += size - 1;
    if (frames) ++*frames;
    tail.append(data + 1, size - 1);
    if (tail.find(marker) != std::string::npos) return total;
    if (tail.size() > 4096) tail.erase(0, tail.size() - 64);
  }
}

void benchKeystrokeEcho(Phone& phone, int count) {
  std::vector<double> echo;
  for (int i = 0; i < count; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto t0 = Clock::now();
    phone.sendBinary(2, std::string(1, key));
    readTerminalUntil(phone, std::string(1, key));
    echo.push_back(micros(Clock::now() - t0));
    // ^U keeps the line short; its echo is erase sequences, never a letter.
    if (i % 50 == 49) phone.sendBinary(2, "\x15");
  }
  phone.sendBinary(2, "\x15");
  std::printf("keystroke echo through the shell over %d: p50 %.1f us, p99 %.1f us\n", count,
              percentile(echo, 0.5), percentile(echo, 0.99));
}

// CPU time of a whole process (all its threads), from /proc.
double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) rest >> field;
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `readerCpu` gets the reading thread's CPU time.
double directPtySeconds(std::size_t bytes, double& readerCpu) {
  int master = -1;
  std::string count = std::to_string(bytes);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl("/usr/bin/head", "head", "-c", count.c_str(), "/dev/zero", nullptr);
    _exit(127);
  }
  auto t0 = Clock::now();
  double cpu0 = threadCpuSeconds();
  std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(master, buf.data(), buf.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  double s = seconds(Clock::now() - t0);
  readerCpu = threadCpuSeconds() - cpu0;
  close(master);
  waitpid(pid, nullptr, 0);
  if (total < bytes) std::fprintf(stderr, "direct pty read short: %zu\n", total);
  return s;
}

// OpenSSH on loopback doing the same: an sshd of our own with throwaway keys.
std::optional<double> sshSeconds(std::size_t bytes, const std::filesystem::path& dir) {
  if (geteuid() != 0 || access("/usr/sbin/sshd", X_OK) != 0 || access("/usr/bin/ssh", X_OK) != 0)
    return std::nullopt;
  std::filesystem::create_directories("/run/sshd");
  auto hostKey = dir / "host_key", userKey = dir / "user_key", auth = dir / "authorized_keys";
  runCapture({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey}, {});
  runCapture({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", userKey}, {});
  std::filesystem::copy_file(userKey.string() + ".pub", auth);
  int port = freePort();
  std::string p = std::to_string(port);
  pid_t sshd =
      spawn({"/usr/sbin/sshd", "-D", "-f", "/dev/null", "-p", p, "-o", "ListenAddress=127.0.0.1",
             "-h", hostKey, "-o", "AuthorizedKeysFile=" + auth.string(), "-o",
             "PermitRootLogin=yes", "-o", "StrictModes=no", "-o", "PidFile=none"},
            {});
  for (int i = 0; i < 100; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
              ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto t0 = Clock::now();
  std::string out = runCapture(
      {"/usr/bin/ssh", "-tt", "-q", "-i", userKey, "-p", p, "-o", "StrictHostKeyChecking=no", "-o",
       "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "root@127.0.0.1",
       "head -c " + std::to_string(bytes) + " /dev/zero"},
      {});
  double s = seconds(Clock::now() - t0);
  kill(sshd, SIGTERM);
  waitpid(sshd, nullptr, 0);
  if (out.size() < bytes) {
    std::fprintf(stderr, "ssh delivered %zu bytes\n", out.size());
    return std::nullopt;
  }
  return s;
}

void benchBulk(Phone& phone, std::size_t bytes, int pairs, const std::filesystem::path& dir,
               pid_t agentPid) {
  // Alternating pairs, median of each: a loaded or noisy machine moves both sides alike.
  std::vector<double> agentRuns, directRuns, ratios, agentCpu, phoneCpu, readerCpu;
  std::size_t got = 0, frames = 0;
  for (int i = 0; i < pairs; ++i) {
    auto t0 = Clock::now();
    double agent0 = processCpuSeconds(agentPid), phone0 = threadCpuSeconds();
    phone.sendBinary(2,
                     "head -c " + std::to_string(bytes) + " /dev/zero; echo BULK-$((40+2))-END\n");
    frames = 0;
    got = readTerminalUntil(phone, "BULK-42-END", &frames);
    agentRuns.push_back(seconds(Clock::now() - t0));
    agentCpu.push_back(processCpuSeconds(agentPid) - agent0);
    phoneCpu.push_back(threadCpuSeconds() - phone0);
    double reader = 0;
    directRuns.push_back(directPtySeconds(bytes, reader));
    readerCpu.push_back(reader);
    ratios.push_back(directRuns.back() / agentRuns.back());
  }
  double agent = percentile(agentRuns, 0.5);
  double direct = percentile(directRuns, 0.5);
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf(
      "bulk terminal output %.0f MiB: agent %.1f MiB/s, direct pty %.1f MiB/s, median ratio %.2f"
      " of %d pairs (range %.2f-%.2f; last run: %zu bytes in %zu frames, %.1f frames per MiB)\n",
      mib, mib / agent, mib / direct, percentile(ratios, 0.5), pairs,
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), got, frames,
      static_cast<double>(frames) / (static_cast<double>(got) / (1 << 20)));
  std::printf(
      "bulk terminal output CPU per MiB (medians): agent %.2f ms, phone reading %.2f ms; direct pty"
      " reader %.2f ms\n",
      percentile(agentCpu, 0.5) * 1e3 / mib, percentile(phoneCpu, 0.5) * 1e3 / mib,
      percentile(readerCpu, 0.5) * 1e3 / mib);
  if (auto ssh = sshSeconds(bytes, dir)) {
    std::printf("bulk terminal output %.0f MiB: OpenSSH -tt %.1f MiB/s; agent/OpenSSH %.2f\n", mib,
                mib / *ssh, *ssh / agent);
  } else {
    std::printf("OpenSSH comparison skipped (needs root, sshd and ssh)\n");
  }
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::size_t openDescriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

// Authenticates (reading "auth_ok" and "status") and attaches the shell.
void attachShell(Phone& phone, const std::string& token, const std::string& name) {
  phone.sendText(R"({"client_name":")" + name + R"(","token":")" + token + R"(","type":"auth"})");
  phone.readText();
  phone.readText();
  phone.sendText(R"({"cols":80,"rows":24,"type":"pty_open"})");
}

// A phone that stops reading while the shell pours out output: the agent gives it up once its
// queue passes the bound and hands the memory back.
void benchStalledPhone(int port, const std::string& token, pid_t agent) {
  long before = residentKiB(agent);
  Phone stalled(port);
  attachShell(stalled, token, "stalled");
  stalled.sendBinary(2, "head -c 300000000 /dev/zero | tr '\\0' x; echo\n");
  // The phone's window is full, so it never sees the agent's FIN; the agent closing its
  // socket shows in its descriptor count instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::size_t connected = openDescriptors(agent);
  auto t0 = Clock::now();
  long peak = before;
  bool dropped = false;
  while (!dropped && seconds(Clock::now() - t0) < 30) {
    peak = std::max(peak, residentKiB(agent));
    dropped = openDescriptors(agent) < connected;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double droppedAfter = seconds(Clock::now() - t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long after = residentKiB(agent);
  std::printf(
      "stalled phone: agent resident %.1f MiB before, peak %.1f MiB, %.1f MiB after it was %s"
      " (%.1f s)\n",
      static_cast<double>(before) / 1024, static_cast<double>(peak) / 1024,
      static_cast<double>(after) / 1024, dropped ? "dropped" : "still connected", droppedAfter);
}

// Input for a shell that is not reading: what the agent holds meanwhile, and how soon a ^C sent
// behind the flood is answered once the shell reads again.
void benchInputFlood(int port, const std::string& token, pid_t agent, std::size_t mib) {
  Phone phone(port);
  attachShell(phone, token, "flood");
  // Ends whatever the previous stage left running.
  phone.sendBinary(2, "\x03");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  phone.sendBinary(2, "stty -echo -icanon; echo FLOOD-$((1+1)); sleep 3; cat >/dev/null\n");
  readTerminalUntil(phone, "FLOOD-2");
  long before = residentKiB(agent);
  long peak = before;
  std::atomic<bool> sent{false};
  Clock::time_point lastByte;
  std::thread flood([&] {
    std::string piece(64 << 10, 'x');
    for (std::size_t i = 0; i < mib * 16; ++i) phone.sendBinary(2, piece);
    phone.sendBinary(2, "\x03");
    lastByte = Clock::now();
    sent = true;
  });
  while (!sent) {
    peak = std::max(peak, residentKiB(agent));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  flood.join();
  // The interrupted `cat` gives the prompt back on a new line.
  readTerminalUntil(phone, "\n");
  double answered = seconds(Clock::now() - lastByte);
  std::printf(
      "input flood %zu MiB while the shell sleeps: agent resident %.1f MiB before, peak %.1f MiB;"
      " ^C behind it answered %.0f ms after its last byte was sent\n",
      mib, static_cast<double>(before) / 1024, static_cast<double>(peak) / 1024, answered * 1e3);
}

void benchScreen(Phone& phone, const std::string& display, double duration) {
  std::atomic<bool> drawing{true};
  // Realistic content: flat colours cost the encoder next to nothing.
  std::thread painter([&] {
    vorlane::bench::animate(display, vorlane::bench::Scene::videoBesideText, 1920, 1080, &drawing);
  });
  phone.sendText(R"({"fps":30,"max_width":1920,"quality":0.5,"type":"screen_start"})");
  std::size_t frames = 0, bytes = 0;
  auto t0 = Clock::now();
  Clock::time_point first{};
  while (seconds(Clock::now() - t0) < duration) {
    bool isText;
    std::size_t n = phone.readIntoBuffer(isText);
    if (isText || n == 0 || static_cast<const char*>(phone.buffer().data().data())[0] != 3)
      continue;
    if (frames++ == 0)
      first = Clock::now();
    else
      bytes += n;
  }
  double span = seconds(Clock::now() - first);
  phone.sendText(R"({"type":"screen_stop"})");
  drawing = false;
  painter.join();
  if (frames > 1) {
    std::printf(
        "screen 1920x1080 at fps 30, quality 0.5: %.1f frames/s, %.0f KiB/s, %.0f KiB/frame\n",
        static_cast<double>(frames - 1) / span, static_cast<double>(bytes) / 1024 / span,
        static_cast<double>(bytes) / 1024 / static_cast<double>(frames - 1));
  } else {
    std::printf("screen: no frames received\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <vorlane-agent> [--bulk-mib N] [--bulk-pairs N] [--seconds N]\n",
                 argv[0]);
    return 2;
  }
  std::string agentPath = argv[1];
  std::size_t bulkMiB = 256;
  int bulkPairs = 3;
  double screenSeconds = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--bulk-mib") bulkMiB = std::stoul(argv[i + 1]);
    if (flag == "--bulk-pairs") bulkPairs = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--seconds") screenSeconds = std::stod(argv[i + 1]);
  }
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  auto xvfb = vorlane::test::Xvfb::start(1920, 1080);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb is needed\n");
    return 1;
  }
  auto dir = std::filesystem::temp_directory_path() / ("vorlane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int port = freePort();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
        v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        v.rfind("SHELL=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("DISPLAY=" + xvfb->display());
  env.push_back("XDG_CONFIG_HOME=" + dir.string());
  // Its own runtime folder, so a user's running agent (one per user) does not turn it away.
  env.push_back("XDG_RUNTIME_DIR=" + dir.string());
  env.push_back("SHELL=/bin/sh");
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vorlane-bench");

  std::string token =
      tokenFromLink(runCapture({agentPath, "pair", "--port", std::to_string(port)}, env));
  pid_t agent = spawn({agentPath, "--headless", "--port", std::to_string(port)}, env);
  std::optional<Phone> phone;
  for (int i = 0; i < 200 && !phone; ++i) {
    try {
      phone.emplace(port);
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int status = 1;
  if (phone && !token.empty()) {
    phone->sendText(R"({"client_name":"bench","token":")" + token + R"(","type":"auth"})");
    std::string ok = phone->readText();
    phone->readText();  // status
    if (ok.find("auth_ok") != std::string::npos) {
      try {
        benchPing(*phone, 10000);
        phone->sendText(R"({"cols":200,"rows":50,"type":"pty_open"})");
        phone->sendBinary(2, "echo READY-$((1+1))\n");
        readTerminalUntil(*phone, "READY-2");
        benchKeystrokeEcho(*phone, 1000);
        benchBulk(*phone, bulkMiB << 20, bulkPairs, dir, agent);
        benchScreen(*phone, xvfb->display(), screenSeconds);
        phone.reset();  // gone before the next phone, so that its close cannot be mistaken
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        benchStalledPhone(port, token, agent);
        benchInputFlood(port, token, agent, 200);
        status = 0;
      } catch (const std::exception& e) {
        // A phone that falls too far behind the shell is given up by the agent.
        std::printf("the agent ended the phone's connection: %s\n", e.what());
      }
    } else {
      std::fprintf(stderr, "authentication failed: %s\n", ok.c_str());
    }
  } else {
    std::fprintf(stderr, "could not reach the agent\n");
  }
  phone.reset();
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  std::filesystem::remove_all(dir);
  return status;
}
