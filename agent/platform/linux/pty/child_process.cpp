#include "platform/linux/pty/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vorlane::platform {
namespace asio = boost::asio;

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void resetSignalDispositions() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
}

void closeDescriptorsFrom(int first, long maxDescriptor) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (long descriptor = first; descriptor < maxDescriptor; ++descriptor)
    close(static_cast<int>(descriptor));
}

void unblockAllSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

SignalsBlocked::SignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsBlocked::~SignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

namespace {

// The slave side of `master`, opened without racing another process for the name.
int openSlave(int master) {
  int slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) return slave;
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return -1;
  return open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::optional<PtyPair> openPty(const winsize& size) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::nullopt;
  int slave = -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (slave = openSlave(master)) < 0) {
    close(master);
    return std::nullopt;
  }
  // The size is in place before the child can ask for it.
  ioctl(slave, TIOCSWINSZ, &size);
  if (slave < 3) {
    // dup2 onto itself would keep close-on-exec and lose the descriptor at exec.
    int moved = fcntl(slave, F_DUPFD_CLOEXEC, 3);
    close(slave);
    slave = moved;
    if (slave < 0) {
      close(master);
      return std::nullopt;
    }
  }
  return PtyPair{master, slave};
}

struct OutputDrainWait::State {
  explicit State(asio::io_context& queue) : timer(queue) {}
  asio::steady_timer timer;
  std::function<bool()> held;
  std::function<void()> expired;
};

OutputDrainWait::OutputDrainWait(asio::io_context& queue)
    : state_(std::make_shared<State>(queue)) {}

void OutputDrainWait::start(std::function<bool()> held, std::function<void()> expired) {
  state_->held = std::move(held);
  state_->expired = std::move(expired);
  arm(state_);
}

void OutputDrainWait::cancel() {
  state_->timer.cancel();
}

void OutputDrainWait::arm(const std::shared_ptr<State>& state) {
  state->timer.expires_after(grace);
  state->timer.async_wait(
      [weak = std::weak_ptr<State>(state)](const boost::system::error_code& error) {
        auto state = weak.lock();
        if (error || !state) return;
        if (state->held()) return arm(state);
        // A copy: the owner may start the wait again, or end, from here.
        auto expired = state->expired;
        expired();
      });
}

int openPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

ChildWatch::ChildWatch(asio::io_context& queue, pid_t pid, int pidfd,
                       std::chrono::milliseconds grace)
    : pid_(pid), pidfd_(queue, pidfd), killTimer_(queue), grace_(grace) {}

void ChildWatch::watch(std::function<void(ChildEnd)> onEnd) {
  onEnd_ = std::move(onEnd);
  doWait();
}

void ChildWatch::hangUp() {
  if (reaped_ || hungUp_) return;
  hungUp_ = true;
  signalGroup(SIGHUP);
  killTimer_.expires_after(grace_);
  killTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    auto self = weak.lock();
    if (!self || error || self->reaped_) return;
    self->signalGroup(SIGKILL);
  });
}

void ChildWatch::release() {
  onEnd_ = nullptr;
  hangUp();
}

void ChildWatch::doWait() {
  pidfd_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [self = shared_from_this()](const boost::system::error_code& error) {
                      self->onReadable(error);
                    });
}

void ChildWatch::onReadable(const boost::system::error_code& error) {
  if (error == asio::error::operation_aborted) return;
  siginfo_t info{};
  ChildEnd end;
  if (waitid(P_PIDFD, pidfd_.native_handle(), &info, WEXITED | WNOHANG) == 0) {
    if (info.si_pid == 0) return doWait();
    if (info.si_code == CLD_EXITED) end.status = info.si_status;
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) end.signal = info.si_status;
  }
  // Any other failure (ECHILD: reaped elsewhere) still means the child is gone.
  reaped_ = true;
  killTimer_.cancel();
  boost::system::error_code ignored;
  pidfd_.close(ignored);
  if (auto onEnd = std::move(onEnd_)) onEnd(end);
}

// The child leads its own session and group once it has run setsid; until then only the
// process itself can be reached. Its pid cannot be reused before it is reaped here.
void ChildWatch::signalGroup(int signal) {
  if (reaped_) return;
  if (kill(-pid_, signal) != 0) kill(pid_, signal);
}

}  // namespace vorlane::platform
