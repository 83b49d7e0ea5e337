#include "wake_command.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "exit_codes.hpp"
#include "printable.hpp"
#include "session_runner.hpp"
#include "wake_packet.hpp"

namespace vorlane::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between two tries to reach the agent, counted from the start of the earlier one.
constexpr auto kRetryEvery = 2s;
// Packets sent again meanwhile, for a computer that missed the first on its way to sleep.
constexpr auto kResendEvery = 15s;
// Each send is three datagrams: Wi-Fi drops broadcasts more often than anything else.
constexpr int kCopies = 3;

PairingLink pairingOf(const PairingStore& store, const std::string& target) {
  if (looksLikeLink(target)) {
    auto link = PairingLink::fromString(target);
    if (!link) throw ClientError(ExitCode::badTarget, "not a valid pairing link");
    return *link;
  }
  auto link = store.load(target);
  if (!link)
    throw ClientError(ExitCode::badTarget, "no saved pairing named \"" + printable(target) + "\"");
  return *link;
}

void send(const std::vector<WakeTarget>& targets) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw ClientError(ExitCode::localFailure,
                      std::string("no UDP socket: ") + std::strerror(errno));
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  std::string failure;
  bool anySent = false;
  for (const auto& target : targets) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(wakePort);
    inet_pton(AF_INET, target.broadcast.c_str(), &to.sin_addr);
    const auto packet = magicPacket(target.hardware);
    for (int i = 0; i < kCopies; ++i) {
      if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(packet.size())) {
        anySent = true;
      } else {
        failure = target.broadcast + ": " + std::strerror(errno);
      }
    }
  }
  close(fd);
  if (!anySent)
    throw ClientError(ExitCode::localFailure, "cannot send the wake-up packet to " + failure);
}

std::string hex(const HardwareAddress& address) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto byte : address) {
    if (!out.empty()) out += ':';
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// One line kept up to date on a terminal; elsewhere a first line, then one every ten seconds.
class Progress {
 public:
  explicit Progress(std::string name) : name_(std::move(name)), tty_(isatty(STDERR_FILENO)) {}
  void waited(std::chrono::seconds s) {
    if (tty_) {
      std::cerr << "\rWaiting for " << name_ << " to answer: " << s.count() << " s of "
                << wakeWait.count() << " s " << std::flush;
    } else if (lastTen_ < 0) {
      lastTen_ = 0;
      std::cerr << "Waiting up to " << wakeWait.count() << " s for " << name_ << " to answer\n";
    } else if (s.count() / 10 > lastTen_) {
      lastTen_ = s.count() / 10;
      std::cerr << "still waiting for " << name_ << ": " << s.count() << " s\n";
    }
  }
  void done() {
    if (tty_) std::cerr << "\n";
  }

 private:
  std::string name_;
  bool tty_;
  std::int64_t lastTen_ = -1;  // -1: nothing said yet
};

// True once the agent authenticated us; false while it cannot be reached yet.
bool answers(const Endpoint& endpoint, const Log& log) {
  try {
    runSession(endpoint, log, [](AgentSession&) -> asio::awaitable<int> { co_return 0; });
    return true;
  } catch (const ClientError& error) {
    // Not up yet. Anything else (a wrong token) is an answer, and the command's result.
    const auto code = error.code();
    if (code == ExitCode::noHost || code == ExitCode::timedOut || code == ExitCode::connectionLost)
      return false;
    throw;
  }
}

}  // namespace

int runWake(const PairingStore& store, const std::string& target, const TokenSources& sources,
            const Log& log) {
  const auto link = pairingOf(store, target);
  const std::string name =
      printable(looksLikeLink(target) ? link.name.value_or(link.host()) : target);
  if (link.hardwareAddresses.empty())
    throw ClientError(ExitCode::badTarget,
                      "the pairing " + name +
                          " holds no hardware address to wake; pair again with a link from a "
                          "current agent");
  const auto plan = planWake(link.hosts, link.hardwareAddresses, localNetworks());
  for (const auto& host : plan.unreachable)
    log("skipping " + printable(host) + ": on none of this computer's networks");
  if (plan.targets.empty())
    throw ClientError(ExitCode::noHost, "no LAN host of " + name +
                                            " is on a network of this computer, so no wake-up "
                                            "packet can reach it from here");
  const Endpoint endpoint = resolveTarget(target, sources, store);

  const auto start = Clock::now();
  send(plan.targets);
  for (const auto& t : plan.targets)
    std::cout << "Sent the wake-up packet for " << hex(t.hardware) << " to " << t.broadcast << " ("
              << printable(t.interface) << ")\n"
              << std::flush;
  auto lastSend = start;
  Progress progress(name);
  // A quiet session log: each failed try is expected until the computer is up.
  const Log probeLog(false);
  for (;;) {
    const auto tried = Clock::now();
    if (answers(endpoint, log.verbose() ? log : probeLog)) {
      progress.done();
      const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
      std::cout << name << " is awake: the agent answered after " << took.count() << " s\n";
      return 0;
    }
    const auto now = Clock::now();
    if (now - start >= wakeWait) break;
    if (now - lastSend >= kResendEvery) {
      send(plan.targets);
      lastSend = now;
    }
    progress.waited(std::chrono::duration_cast<std::chrono::seconds>(now - start));
    std::this_thread::sleep_until(std::min(tried + kRetryEvery, start + wakeWait));
  }
  progress.done();
  throw ClientError(ExitCode::timedOut,
                    name + " did not answer within " + std::to_string(wakeWait.count()) +
                        " s (is waking by LAN turned on in its firmware and network settings?)");
}

}  // namespace vorlane::cli
