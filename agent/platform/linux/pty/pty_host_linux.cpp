#include "platform/linux/pty/pty_host_linux.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/linux/pty/child_process.hpp"

namespace vorlane::platform {
namespace asio = boost::asio;

namespace {

// As large as a joined output frame, so that one run of a flood fills one frame.
constexpr std::size_t readSize = 256 * 1024;
// writeSome's answer once the pty is gone.
constexpr std::size_t lost = static_cast<std::size_t>(-1);

// Everything the child needs, prepared before fork so that the child itself makes only
// async-signal-safe calls.
struct ExecPlan {
  const char* executable;
  char* const* argv;
  char* const* envp;
  const char* workingDirectory;
  int slave;
  long maxDescriptor;
};

[[noreturn]] void execChild(const ExecPlan& plan) {
  // Every disposition back to default while all signals are still blocked (the parent blocked
  // them around fork), so no inherited handler or ignored signal reaches the shell.
  resetSignalDispositions();

  setsid();
  ioctl(plan.slave, TIOCSCTTY, 0);
  for (int stream = 0; stream < 3; ++stream) {
    if (dup2(plan.slave, stream) < 0) _exit(127);
  }
  closeDescriptorsFrom(3, plan.maxDescriptor);
  if (chdir(plan.workingDirectory) != 0) (void)!chdir("/");

  unblockAllSignals();
  execve(plan.executable, plan.argv, plan.envp);
  _exit(127);
}

// Shell convention: a child ended by a signal reports 128 plus the signal number.
std::optional<std::int32_t> statusOf(const ChildEnd& end) {
  if (end.signal) return 128 + *end.signal;
  return end.status;
}

}  // namespace

PtyHostLinux::PtyHostLinux(std::weak_ptr<PtyHostDelegate> delegate, asio::io_context& queue,
                           std::chrono::milliseconds hangupGrace)
    : delegate_(std::move(delegate)),
      queue_(queue),
      hangupGrace_(hangupGrace),
      master_(queue),
      readBuffer_(std::make_shared<Bytes>(readSize)),
      drainWait_(queue) {}

PtyHostLinux::~PtyHostLinux() {
  if (child_) child_->release();
}

void PtyHostLinux::start(const std::string& executable, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment,
                         const std::string& processName, const std::string& workingDirectory) {
  if (started_) return;
  winsize size{24, 80, 0, 0};
  if (auto delegate = delegate_.lock()) size = delegate->ptyHostWindowSize(*this);

  auto pty = openPty(size);
  if (!pty) return;
  const int master = pty->master;
  const int slave = pty->slave;

  std::vector<std::string> argvStrings{processName};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = environment;
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<char*> envp = pointersTo(envStrings);
  long maxDescriptor = sysconf(_SC_OPEN_MAX);
  ExecPlan plan{executable.c_str(),       argv.data(), envp.data(),
                workingDirectory.c_str(), slave,       maxDescriptor > 0 ? maxDescriptor : 1024};

  pid_t pid;
  {
    SignalsBlocked blocked;
    pid = fork();
    if (pid == 0) execChild(plan);
  }
  ::close(slave);
  if (pid < 0) {
    ::close(master);
    return;
  }

  int pidfd = openPidfd(pid);
  if (pidfd < 0) {
    // Without a pidfd (kernels before 5.3) the child cannot be watched: end it at once.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ::close(master);
    return;
  }

  boost::system::error_code ignored;
  master_.assign(master, ignored);
  masterFd_ = master;
  master_.non_blocking(true, ignored);
  pid_ = pid;
  started_ = true;
  child_ = std::make_shared<ChildWatch>(queue_, pid, pidfd, hangupGrace_);
  child_->watch([weak = weak_from_this()](ChildEnd end) {
    if (auto self = weak.lock()) self->childEnded(statusOf(end));
  });
  doRead();
}

bool PtyHostLinux::running() const {
  return started_ && !reaped_;
}

int PtyHostLinux::fd() const {
  return masterFd_;
}

void PtyHostLinux::write(ByteView bytes) {
  if (!running() || !master_.is_open() || bytes.empty()) return;
  if (!writeWaiting_ && queuedInput() == 0) {
    // Straight from the caller's buffer: only what the pty does not take now is copied.
    std::size_t taken = writeSome(bytes);
    if (taken == bytes.size() || taken == lost) return;
    bytes = bytes.subspan(taken);
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (!writeWaiting_) doWrite();
}

void PtyHostLinux::terminate() {
  if (running()) child_->hangUp();
}

void PtyHostLinux::holdOutput(bool held) {
  if (held == outputHeld_) return;
  outputHeld_ = held;
  if (held || reported_ || outputEnded_ || !master_.is_open()) return;
  if (!reading_) doRead();
}

void PtyHostLinux::doRead() {
  reading_ = true;
  master_.async_read_some(asio::buffer(*readBuffer_),
                          [weak = weak_from_this(), buffer = readBuffer_](
                              const boost::system::error_code& error, std::size_t count) {
                            if (auto self = weak.lock()) self->onRead(error, count);
                          });
}

void PtyHostLinux::onRead(const boost::system::error_code& error, std::size_t count) {
  reading_ = false;
  if (error == asio::error::operation_aborted || reported_) return;
  if (!error && count > 0) {
    // What else the pty holds right now joins this run: a flood then reaches the client in few
    // large runs, while a lone keystroke's echo still goes out at once.
    while (count < readBuffer_->size()) {
      ssize_t more = ::read(masterFd_, readBuffer_->data() + count, readBuffer_->size() - count);
      if (more > 0) {
        count += static_cast<std::size_t>(more);
      } else if (more < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EAGAIN: drained for now; EIO: the next read reports the end
      }
    }
    if (auto delegate = delegate_.lock()) {
      delegate->ptyHostReceived(*this, ByteView(readBuffer_->data(), count));
    }
    // The delegate may have held output back, or ended this host.
    if (!reported_ && !outputHeld_ && master_.is_open()) doRead();
    return;
  }
  // EIO once no process holds the slave side any more: the end of output. Any other error
  // ends it too, since nothing more can be read.
  outputEnded_ = true;
  finishIfDone();
}

void PtyHostLinux::doWrite() {
  writeWaiting_ = true;
  master_.async_wait(asio::posix::stream_descriptor::wait_write,
                     [weak = weak_from_this()](const boost::system::error_code& error) {
                       if (auto self = weak.lock()) self->onWritable(error);
                     });
}

void PtyHostLinux::onWritable(const boost::system::error_code& error) {
  writeWaiting_ = false;
  if (!error && flushPending()) {
    doWrite();
    return;
  }
  dropPending();
  if (auto delegate = delegate_.lock()) delegate->ptyHostInputDrained(*this);
}

// Writes what the pty takes now: the count, or `lost` once the pty is gone.
std::size_t PtyHostLinux::writeSome(ByteView bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    ssize_t written = ::write(master_.native_handle(), bytes.data() + taken, bytes.size() - taken);
    if (written > 0) {
      taken += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      break;
    } else {
      return lost;
    }
  }
  return taken;
}

// Writes what the pty takes of the queue now; true when some is left for the next writable
// moment. What a gone pty did not take is dropped.
bool PtyHostLinux::flushPending() {
  std::size_t taken = writeSome(ByteView(pending_).subspan(pendingOffset_));
  if (taken == lost) return false;
  pendingOffset_ += taken;
  if (pendingOffset_ == pending_.size()) return false;
  if (pendingOffset_ > pending_.size() / 2) {
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
    pendingOffset_ = 0;
  }
  return true;
}

void PtyHostLinux::dropPending() {
  // One large paste must not keep its copy's allocation for the life of the shell.
  if (pending_.capacity() > 1 << 20) {
    Bytes().swap(pending_);
  } else {
    pending_.clear();
  }
  pendingOffset_ = 0;
}

void PtyHostLinux::childEnded(std::optional<std::int32_t> status) {
  reaped_ = true;
  status_ = status;
  if (!outputEnded_) waitForDrain();
  finishIfDone();
}

void PtyHostLinux::waitForDrain() {
  drainWait_.startFor(shared_from_this(), &PtyHostLinux::outputHeld_, &PtyHostLinux::drained);
}

void PtyHostLinux::drained() {
  drainExpired_ = true;
  finishIfDone();
}

void PtyHostLinux::finishIfDone() {
  if (!reaped_ || reported_ || !(outputEnded_ || drainExpired_)) return;
  reported_ = true;
  drainWait_.cancel();
  dropPending();
  boost::system::error_code ignored;
  master_.close(ignored);
  masterFd_ = -1;
  auto self = shared_from_this();  // the delegate may release this host
  if (auto delegate = delegate_.lock()) delegate->ptyHostEnded(*this, status_);
}

PtyHostFactory ptyHostLinuxFactory(std::chrono::milliseconds hangupGrace) {
  return [hangupGrace](std::weak_ptr<PtyHostDelegate> delegate, asio::io_context& queue) {
    return std::make_shared<PtyHostLinux>(std::move(delegate), queue, hangupGrace);
  };
}

}  // namespace vorlane::platform
