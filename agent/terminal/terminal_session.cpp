#include "terminal/terminal_session.hpp"

#include <algorithm>

#include "terminal/login_shell.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {
namespace {

std::uint16_t limited(std::int64_t value, protocol::Range<std::int64_t> range) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, range.min, range.max));
}

}  // namespace

TerminalSession::TerminalSession(boost::asio::io_context& queue, PtyHostFactory makeHost)
    : queue_(queue), makeHost_(std::move(makeHost)) {}

void TerminalSession::attach(std::int64_t cols, std::int64_t rows) {
  setSize(cols, rows);
  if (shellRunning()) {
    if (!buffer_.storage.empty() && onOutput)
      onOutput(withoutTerminalQueries(buffer_.storage, buffer_.stateAtStart));
    // onOutput may have ended the shell.
    if (shellRunning()) applySize();
  } else {
    startShell();
  }
  attached_ = true;
  applyOutputHold();
}

void TerminalSession::resize(std::int64_t cols, std::int64_t rows) {
  setSize(cols, rows);
  if (shellRunning()) applySize();
}

void TerminalSession::write(ByteView bytes) {
  if (shellRunning()) process_->write(bytes);
}

bool TerminalSession::inputBacklogged() const {
  return process_ && process_->queuedInput() >= inputHighWater;
}

void TerminalSession::whenInputDrained(std::function<void()> ready) {
  if (!inputBacklogged()) {
    ready();
    return;
  }
  inputWaiters_.push_back(std::move(ready));
}

void TerminalSession::releaseInputWaiters() {
  // A waiter may write again and wait again: it joins a fresh list.
  auto waiters = std::move(inputWaiters_);
  inputWaiters_.clear();
  for (auto& ready : waiters) ready();
}

void TerminalSession::close() {
  if (process_) process_->terminate();
}

void TerminalSession::detach() {
  attached_ = false;
  applyOutputHold();
}

void TerminalSession::holdOutput() {
  ++outputHolds_;
  applyOutputHold();
}

void TerminalSession::releaseOutput() {
  if (outputHolds_ > 0) --outputHolds_;
  applyOutputHold();
}

void TerminalSession::applyOutputHold() {
  if (process_) process_->holdOutput(outputHeld());
}

void TerminalSession::startShell() {
  buffer_.clear();
  std::string shell = loginShellPath();
  std::string home = homeDirectory();
  std::vector<std::string> environment = shellEnvironment(currentEnvironment(), home);
  std::shared_ptr<PtyHostDelegate> self(shared_from_this(), static_cast<PtyHostDelegate*>(this));
  process_ = makeHost_ ? makeHost_(self, queue_) : nullptr;
  if (process_) process_->start(shell, {}, environment, loginProcessName(shell), home);
  // Input for the replaced shell is gone with it.
  releaseInputWaiters();
}

void TerminalSession::setSize(std::int64_t cols, std::int64_t rows) {
  size_.ws_col = limited(cols, protocol::limits::cols);
  size_.ws_row = limited(rows, protocol::limits::rows);
}

bool TerminalSession::shellRunning() const {
  return process_ && process_->running();
}

void TerminalSession::applySize() {
  if (process_->fd() >= 0) ::ioctl(process_->fd(), TIOCSWINSZ, &size_);
}

void TerminalSession::ptyHostReceived(PtyHost&, ByteView bytes) {
  buffer_.append(bytes);
  if (attached_ && onOutput) onOutput(bytes);
}

void TerminalSession::ptyHostEnded(PtyHost& host, std::optional<std::int32_t> status) {
  if (process_.get() != &host) return;
  // Keep the host alive until its own callback has returned.
  std::shared_ptr<PtyHost> ended = std::move(process_);
  if (onExit) onExit(status.value_or(-1));
  releaseInputWaiters();
}

void TerminalSession::ptyHostInputDrained(PtyHost& host) {
  if (process_.get() == &host) releaseInputWaiters();
}

winsize TerminalSession::ptyHostWindowSize(PtyHost&) {
  return size_;
}

}  // namespace vorlane
