#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace vorlane {
namespace {

constexpr std::string_view showRequest = "show\n";
constexpr std::string_view shownReply = "shown\n";
constexpr std::string_view noWindowReply = "headless\n";
constexpr std::string_view linkRequest = "link\n";
constexpr std::string_view linkReply = "link\n";
constexpr std::string_view renewRequest = "new-certificate\n";
constexpr int answerTimeoutMs = 2000;
// Longer than the running agent waits for its own link, so its answer is never cut off.
constexpr int linkTimeoutMs = 5000;
constexpr std::size_t longestLinkReply = 8192;

std::filesystem::path lockPath(const std::filesystem::path& dir) {
  return dir / "vorlane-agent.lock";
}
std::filesystem::path socketPath(const std::filesystem::path& dir) {
  return dir / "vorlane-agent.sock";
}

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int r;
  while ((r = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return r == 1 && (p.revents & events);
}

// Reads a line of at most a few bytes, within the timeout.
std::string readShort(int fd) {
  std::string text;
  char buffer[32];
  while (text.size() < sizeof(buffer) && text.find('\n') == std::string::npos) {
    if (!waitFor(fd, POLLIN, answerTimeoutMs)) break;
    ssize_t n = ::read(fd, buffer, sizeof(buffer) - text.size());
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The rest of what the peer sends until it closes, within the timeout; none past `limit`.
std::optional<std::string> readToEnd(int fd, std::size_t limit) {
  std::string text;
  char buffer[1024];
  for (;;) {
    if (!waitFor(fd, POLLIN, linkTimeoutMs)) return std::nullopt;
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
}

// The link as length-prefixed fields, since a stored token may hold any byte.
void putField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
  out += ',';
}

std::optional<std::string_view> takeField(std::string_view& in) {
  std::size_t length = 0;
  auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), length);
  if (error != std::errc{} || end == in.data() + in.size() || *end != ':') return std::nullopt;
  in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
  if (in.size() < length + 1 || in[length] != ',') return std::nullopt;
  auto field = in.substr(0, length);
  in.remove_prefix(length + 1);
  return field;
}

std::string encodeLink(const AgentLink& link) {
  std::string out(linkReply);
  putField(out, std::to_string(link.port));
  putField(out, link.token);
  putField(out, link.notKept ? "unkept" : "kept");
  putField(out, link.notKept.value_or(""));
  putField(out, link.fingerprint);
  return out;
}

std::optional<AgentLink> decodeLink(std::string_view in) {
  if (!in.starts_with(linkReply)) return std::nullopt;
  in.remove_prefix(linkReply.size());
  auto port = takeField(in);
  auto token = takeField(in);
  auto kept = takeField(in);
  auto why = takeField(in);
  auto fingerprint = takeField(in);
  if (!fingerprint || !in.empty()) return std::nullopt;
  AgentLink link;
  unsigned value = 0;
  auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
  if (error != std::errc{} || end != port->data() + port->size() || value < 1 || value > 65535)
    return std::nullopt;
  link.port = static_cast<std::uint16_t>(value);
  link.token = std::string(*token);
  link.fingerprint = std::string(*fingerprint);
  if (*kept == "unkept")
    link.notKept = std::string(*why);
  else if (*kept != "kept")
    return std::nullopt;
  return link;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The peer's process when it runs as this user; none otherwise.
std::optional<pid_t> sameUserPeer(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
    return std::nullopt;
  return peer.pid;
}

// A connection to the running agent of this user; -1 when none answers there.
int connectToRunning(const std::filesystem::path& runtimeDir) {
  sockaddr_un address;
  if (!socketAddress(socketPath(runtimeDir), address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::string> SingleInstance::folderProblem(const std::filesystem::path& runtimeDir) {
  struct stat info {};
  if (::stat(runtimeDir.c_str(), &info) != 0)
    return runtimeDir.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return runtimeDir.string() + " is not a folder";
  if (info.st_uid != ::getuid()) return runtimeDir.string() + " belongs to another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return runtimeDir.string() + " is writable by others";
  return std::nullopt;
}

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& runtimeDir) {
  Claim result;
  if (auto problem = folderProblem(runtimeDir)) {
    result.skipped = *problem;
    return result;
  }
  // Never through a link: it could lead to a file someone else holds.
  int lock = ::open(lockPath(runtimeDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    result.skipped = lockPath(runtimeDir).string() + ": " + std::strerror(errno);
    return result;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    result.anotherRunning = errno == EWOULDBLOCK;
    return result;
  }
  // The lock is ours, so a socket left by an agent that crashed can go.
  const auto path = socketPath(runtimeDir);
  ::unlink(path.c_str());
  int listener = -1;
  sockaddr_un address;
  if (socketAddress(path, address)) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t oldMask = ::umask(0077);
    if (listener >= 0 &&
        (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
         ::listen(listener, 4) != 0)) {
      ::close(listener);
      listener = -1;
    }
    ::umask(oldMask);
  }
  result.instance.reset(new SingleInstance(lock, listener, path));
  return result;
}

SingleInstance::SingleInstance(int lockFd, int listenFd, std::filesystem::path socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    char byte = 0;
    [[maybe_unused]] auto n = ::write(stopFds_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : stopFds_)
    if (fd >= 0) ::close(fd);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  ::close(lockFd_);
}

void SingleInstance::serve(std::function<void()> showWindow, LinkBoard& links) {
  {
    std::lock_guard lock(mutex_);
    showWindow_ = std::move(showWindow);
    links_ = &links;
  }
  if (thread_.joinable() || listenFd_ < 0) return;
  if (::pipe2(stopFds_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { answer(); });
}

void SingleInstance::answer() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    const std::string request = sameUserPeer(peer) ? readShort(peer) : std::string();
    if (request == showRequest) {
      std::lock_guard lock(mutex_);
      if (showWindow_) showWindow_();
      writeAll(peer, showWindow_ ? shownReply : noWindowReply);
    } else if (request == linkRequest || request == renewRequest) {
      LinkBoard* links;
      {
        std::lock_guard lock(mutex_);
        links = links_;
      }
      const std::chrono::milliseconds timeout(answerTimeoutMs);
      // An agent still starting has no link yet; it answers once it has one.
      auto link = request == linkRequest ? links->wait(timeout) : links->renewCertificate(timeout);
      if (link) writeAll(peer, encodeLink(*link));
    }
    ::close(peer);
  }
}

SingleInstance::Answer SingleInstance::askToShow(const std::filesystem::path& runtimeDir) {
  int fd = connectToRunning(runtimeDir);
  if (fd < 0) return Answer::noAnswer;
  Answer result = Answer::noAnswer;
  writeAll(fd, showRequest);
  const std::string reply = readShort(fd);
  if (reply == shownReply) result = Answer::shown;
  if (reply == noWindowReply) result = Answer::noWindow;
  ::close(fd);
  return result;
}

std::optional<SingleInstance::Running> SingleInstance::askForLink(
    const std::filesystem::path& runtimeDir, bool newCertificate) {
  if (folderProblem(runtimeDir)) return std::nullopt;
  int fd = connectToRunning(runtimeDir);
  if (fd < 0) return std::nullopt;
  std::optional<Running> result;
  // Only this user's agent is asked: its answer carries the token.
  if (auto pid = sameUserPeer(fd)) {
    result.emplace();
    result->pid = *pid;
    writeAll(fd, newCertificate ? renewRequest : linkRequest);
    if (auto reply = readToEnd(fd, longestLinkReply)) result->link = decodeLink(*reply);
  }
  ::close(fd);
  return result;
}

}  // namespace vorlane
