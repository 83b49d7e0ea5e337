#include "platform/linux/run/run_process_linux.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/pty/child_process.hpp"

namespace vorlane::platform {
namespace asio = boost::asio;

namespace {

// One frame's worth: output reaches the client in frames of at most this much data.
constexpr std::size_t readSize = 64 * 1024;
constexpr char endOfFile = '\x04';

// What the child reports through its error pipe before exec fails.
struct StartFailure {
  int stage;  // 0: the working folder, 1: exec
  int error;
};

// A descriptor closed at the end of its scope unless released.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose both ends are above 2 and close on exec.
bool makePipe(Fd& read, Fd& write) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int& end : ends) {
    if (end >= 3) continue;
    int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
    ::close(end);
    end = moved;
  }
  read.reset(ends[0]);
  write.reset(ends[1]);
  return read.get() >= 0 && write.get() >= 0;
}

std::string_view valueOf(const std::vector<std::string>& environment, std::string_view name) {
  for (const auto& entry : environment)
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string_view(entry).substr(name.size() + 1);
  return {};
}

bool executableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program to exec: a name with a slash as it is (relative ones from the working folder),
// any other looked up in the run's own PATH, as a shell would.
std::optional<std::string> resolveProgram(const RunCommand& command) {
  const std::string& name = command.argv.front();
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/') return name;
    return command.workingDirectory + "/" + name;
  }
  std::string_view path = valueOf(command.environment, "PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = path.find(':');
    std::string folder(path.substr(0, colon));
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (executableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

struct ExecPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* workingDirectory;
  std::array<int, 3> stdio;  // what becomes 0, 1 and 2
  bool terminal;             // stdio[0] is the slave of a pseudo-terminal to control
  int report;                // the error pipe's write end
  long maxDescriptor;
};

[[noreturn]] void fail(int report, int stage) {
  StartFailure failure{stage, errno};
  (void)!::write(report, &failure, sizeof failure);
  _exit(127);
}

[[noreturn]] void execChild(const ExecPlan& plan) {
  resetSignalDispositions();
  setsid();
  if (plan.terminal) ioctl(plan.stdio[0], TIOCSCTTY, 0);
  for (int stream = 0; stream < 3; ++stream)
    if (dup2(plan.stdio[stream], stream) < 0) fail(plan.report, 1);
  // The error pipe moves to 3, closing on exec; everything else above it goes.
  if (dup3(plan.report, 3, O_CLOEXEC) < 0 && plan.report != 3) _exit(127);
  closeDescriptorsFrom(4, plan.maxDescriptor);
  if (chdir(plan.workingDirectory) != 0) fail(3, 0);
  unblockAllSignals();
  execve(plan.program, plan.argv, plan.envp);
  fail(3, 1);
}

class RunProcessLinux final : public RunProcess,
                              public std::enable_shared_from_this<RunProcessLinux> {
 public:
  RunProcessLinux(std::weak_ptr<RunProcessDelegate> delegate, asio::io_context& queue)
      : delegate_(std::move(delegate)), queue_(queue), input_(queue), drainWait_(queue) {}

  ~RunProcessLinux() override {
    if (child_) child_->release();
  }

  // Forks and execs; false with the reason in `error`.
  bool start(const RunCommand& command, std::chrono::milliseconds grace, std::string& error);

  void write(ByteView bytes) override {
    if (!input_.is_open() || inputClosing_ || bytes.empty()) return;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    flush();
  }
  std::size_t queuedInput() const override { return pending_.size() - pendingOffset_; }

  void closeInput() override {
    if (!input_.is_open() || inputClosing_) return;
    if (terminal_) {
      // A terminal's reader sees end of file at this character on an empty line.
      pending_.push_back(static_cast<std::uint8_t>(endOfFile));
      inputClosing_ = true;
      flush();
      return;
    }
    inputClosing_ = true;
    flush();
  }

  void holdOutput(bool held) override {
    if (held == outputHeld_) return;
    outputHeld_ = held;
    if (held) return;
    for (std::size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i] && !readers_[i]->reading && !readers_[i]->ended) doRead(i);
  }

  void resize(std::uint16_t cols, std::uint16_t rows) override {
    if (!terminal_ || !readers_[0] || !readers_[0]->fd.is_open()) return;
    winsize size{rows, cols, 0, 0};
    ioctl(readers_[0]->fd.native_handle(), TIOCSWINSZ, &size);
  }

  void signal(int number) override {
    if (child_) child_->signalGroup(number);
  }

  void hangUp() override {
    if (child_) child_->hangUp();
  }

 private:
  struct Reader {
    Reader(asio::io_context& queue, RunStream stream) : fd(queue), stream(stream) {}
    asio::posix::stream_descriptor fd;
    RunStream stream;
    std::shared_ptr<Bytes> buffer = std::make_shared<Bytes>(readSize);
    bool reading = false;
    bool ended = false;
  };

  void doRead(std::size_t index) {
    Reader& reader = *readers_[index];
    reader.reading = true;
    reader.fd.async_read_some(asio::buffer(*reader.buffer),
                              [weak = weak_from_this(), index, buffer = reader.buffer](
                                  const boost::system::error_code& error, std::size_t count) {
                                if (auto self = weak.lock()) self->onRead(index, error, count);
                              });
  }

  void onRead(std::size_t index, const boost::system::error_code& error, std::size_t count) {
    Reader& reader = *readers_[index];
    reader.reading = false;
    if (error == asio::error::operation_aborted || reported_) return;
    if (!error && count > 0) {
      auto self = shared_from_this();  // the delegate may drop this process
      if (auto delegate = delegate_.lock())
        delegate->runOutput(reader.stream, ByteView(reader.buffer->data(), count));
      if (!reported_ && !outputHeld_ && reader.fd.is_open()) doRead(index);
      return;
    }
    // End of file, or EIO once no process holds a terminal's slave side: the end of output.
    reader.ended = true;
    boost::system::error_code ignored;
    if (!terminal_) reader.fd.close(ignored);
    finishIfDone();
  }

  void flush() {
    if (writeWaiting_) return;
    while (queuedInput() > 0) {
      ssize_t written =
          ::write(input_.native_handle(), pending_.data() + pendingOffset_, queuedInput());
      if (written > 0) {
        pendingOffset_ += static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && errno == EAGAIN) {
        writeWaiting_ = true;
        input_.async_wait(asio::posix::stream_descriptor::wait_write,
                          [weak = weak_from_this()](const boost::system::error_code& error) {
                            auto self = weak.lock();
                            if (!self) return;
                            self->writeWaiting_ = false;
                            if (error) return self->inputGone();
                            self->flush();
                          });
        return;
      } else {
        return inputGone();  // EPIPE: nobody reads the input any more
      }
    }
    const bool waited = pendingOffset_ > 0;
    dropPending();
    if (inputClosing_ && !terminal_) closeInputNow();
    if (waited)
      if (auto delegate = delegate_.lock()) delegate->runInputDrained();
  }

  void inputGone() {
    const bool waited = queuedInput() > 0;
    dropPending();
    closeInputNow();
    if (waited)
      if (auto delegate = delegate_.lock()) delegate->runInputDrained();
  }

  void closeInputNow() {
    boost::system::error_code ignored;
    if (!terminal_) input_.close(ignored);
  }

  void dropPending() {
    if (pending_.capacity() > (1 << 20)) {
      Bytes().swap(pending_);
    } else {
      pending_.clear();
    }
    pendingOffset_ = 0;
  }

  void childEnded(ChildEnd end) {
    reaped_ = true;
    end_ = RunEnd{end.status, end.signal};
    waitForDrain();
    finishIfDone();
  }

  void waitForDrain() {
    drainWait_.startFor(shared_from_this(), &RunProcessLinux::outputHeld_,
                        &RunProcessLinux::drained);
  }

  void drained() {
    drainExpired_ = true;
    finishIfDone();
  }

  void finishIfDone() {
    if (!reaped_ || reported_) return;
    bool ended = true;
    for (const auto& reader : readers_)
      if (reader && !reader->ended) ended = false;
    if (!ended && !drainExpired_) return;
    reported_ = true;
    drainWait_.cancel();
    boost::system::error_code ignored;
    for (auto& reader : readers_)
      if (reader) reader->fd.close(ignored);
    input_.close(ignored);
    dropPending();
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->runEnded(end_);
  }

  std::weak_ptr<RunProcessDelegate> delegate_;
  asio::io_context& queue_;
  asio::posix::stream_descriptor input_;
  std::array<std::optional<Reader>, 2> readers_;
  std::shared_ptr<ChildWatch> child_;
  OutputDrainWait drainWait_;
  Bytes pending_;
  std::size_t pendingOffset_ = 0;
  bool terminal_ = false;
  bool writeWaiting_ = false;
  bool inputClosing_ = false;
  bool outputHeld_ = false;
  bool reaped_ = false;
  bool drainExpired_ = false;
  bool reported_ = false;
  RunEnd end_;
};

bool RunProcessLinux::start(const RunCommand& command, std::chrono::milliseconds grace,
                            std::string& error) {
  auto program = resolveProgram(command);
  if (!program) {
    error = command.argv.front() + ": command not found";
    return false;
  }
  terminal_ = command.terminal.has_value();
  // The parent's ends: input, output, error output (the terminal's master is all three).
  Fd in, out, err;
  std::array<Fd, 3> childEnds;
  if (terminal_) {
    auto pty = openPty(winsize{command.terminal->second, command.terminal->first, 0, 0});
    if (!pty) {
      error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    out.reset(pty->master);
    childEnds[0].reset(pty->slave);
    in.reset(fcntl(out.get(), F_DUPFD_CLOEXEC, 3));
    if (in.get() < 0) {
      error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
  } else if (!makePipe(childEnds[0], in) || !makePipe(out, childEnds[1]) ||
             !makePipe(err, childEnds[2])) {
    error = std::string("cannot make pipes: ") + std::strerror(errno);
    return false;
  }
  Fd reportRead, reportWrite;
  if (!makePipe(reportRead, reportWrite)) {
    error = std::string("cannot make pipes: ") + std::strerror(errno);
    return false;
  }

  std::vector<std::string> argvStrings = command.argv;
  std::vector<std::string> envStrings = command.environment;
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<char*> envp = pointersTo(envStrings);
  long maxDescriptor = sysconf(_SC_OPEN_MAX);
  const int slave = childEnds[0].get();
  ExecPlan plan{
      program->c_str(),
      argv.data(),
      envp.data(),
      command.workingDirectory.c_str(),
      {slave, terminal_ ? slave : childEnds[1].get(), terminal_ ? slave : childEnds[2].get()},
      terminal_,
      reportWrite.get(),
      maxDescriptor > 0 ? maxDescriptor : 1024};
  pid_t pid;
  {
    SignalsBlocked blocked;
    pid = fork();
    if (pid == 0) execChild(plan);
  }
  for (auto& end : childEnds) end.reset();
  reportWrite.reset();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  // Closed at exec, or carrying why exec did not happen.
  StartFailure failure{};
  ssize_t got;
  do got = ::read(reportRead.get(), &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  int pidfd = openPidfd(pid);
  auto watch = pidfd >= 0 ? std::make_shared<ChildWatch>(queue_, pid, pidfd, grace) : nullptr;
  if (got == static_cast<ssize_t>(sizeof failure) || !watch) {
    if (watch) {
      watch->watch([](ChildEnd) {});  // reaps it
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (got != static_cast<ssize_t>(sizeof failure)) {
      error = "cannot watch the process";
    } else if (failure.stage == 0) {
      error = "cannot enter " + command.workingDirectory + ": " + std::strerror(failure.error);
    } else {
      error = "cannot run " + command.argv.front() + ": " + std::strerror(failure.error);
    }
    return false;
  }

  boost::system::error_code ignored;
  input_.assign(in.release(), ignored);
  input_.non_blocking(true, ignored);
  readers_[0].emplace(queue_, RunStream::out);
  readers_[0]->fd.assign(out.release(), ignored);
  readers_[0]->fd.non_blocking(true, ignored);
  if (!terminal_) {
    readers_[1].emplace(queue_, RunStream::err);
    readers_[1]->fd.assign(err.release(), ignored);
    readers_[1]->fd.non_blocking(true, ignored);
  }
  child_ = std::move(watch);
  child_->watch([weak = weak_from_this()](ChildEnd end) {
    if (auto self = weak.lock()) self->childEnded(end);
  });
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i]) doRead(i);
  return true;
}

}  // namespace

RunProcessFactory runProcessLinuxFactory(std::chrono::milliseconds hangupGrace) {
  return [hangupGrace](const RunCommand& command, std::weak_ptr<RunProcessDelegate> delegate,
                       asio::io_context& queue, std::string& error) -> std::shared_ptr<RunProcess> {
    if (command.argv.empty()) {
      error = "no command";
      return nullptr;
    }
    auto process = std::make_shared<RunProcessLinux>(std::move(delegate), queue);
    if (!process->start(command, hangupGrace, error)) return nullptr;
    return process;
  };
}

}  // namespace vorlane::platform
