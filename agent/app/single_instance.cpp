#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace vorlane {
namespace {

constexpr std::string_view showRequest = "show\n";
constexpr std::string_view shownReply = "shown\n";
constexpr std::string_view noWindowReply = "headless\n";
constexpr int answerTimeoutMs = 2000;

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

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool sameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& runtimeDir) {
  Claim result;
  int lock = ::open(lockPath(runtimeDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return result;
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

void SingleInstance::serve(std::function<void()> showWindow) {
  {
    std::lock_guard lock(mutex_);
    showWindow_ = std::move(showWindow);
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
    if (sameUser(peer) && readShort(peer) == showRequest) {
      std::lock_guard lock(mutex_);
      if (showWindow_) showWindow_();
      writeAll(peer, showWindow_ ? shownReply : noWindowReply);
    }
    ::close(peer);
  }
}

SingleInstance::Answer SingleInstance::askToShow(const std::filesystem::path& runtimeDir) {
  sockaddr_un address;
  if (!socketAddress(socketPath(runtimeDir), address)) return Answer::noAnswer;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::noAnswer;
  Answer result = Answer::noAnswer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    writeAll(fd, showRequest);
    const std::string reply = readShort(fd);
    if (reply == shownReply) result = Answer::shown;
    if (reply == noWindowReply) result = Answer::noWindow;
  }
  ::close(fd);
  return result;
}

}  // namespace vorlane
