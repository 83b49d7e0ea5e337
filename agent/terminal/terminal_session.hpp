#pragma once

// One login shell under a pseudo-terminal, shared by every client over time. Its recent output
// is kept in a ring buffer and replayed when a client attaches.
//
// Every entry point and callback runs on the server queue given at creation; the session holds
// no lock and relies on that. The session must be owned by a std::shared_ptr.

#include <sys/ioctl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/output_ring_buffer.hpp"
#include "terminal/pty_host.hpp"
#include "vorlane/bytes.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class TerminalSession : public std::enable_shared_from_this<TerminalSession>,
                        private PtyHostDelegate {
 public:
  static constexpr std::size_t bufferCapacity = 262144;
  // Input waiting for a shell that is not reading, beyond which writers should hold back: a
  // client's further input then waits in its socket, where TCP pushes back on the sender, and
  // what follows (a ^C) reaches the shell once this much has drained instead of behind
  // everything ever sent.
  static constexpr std::size_t inputHighWater = 64 * 1024;

  // Without a host factory no shell ever starts: input is dropped and nothing is replayed.
  explicit TerminalSession(boost::asio::io_context& queue, PtyHostFactory makeHost = {});

  // Limits the size, starts the shell if none runs (else replays the buffer, less the questions
  // it holds for a terminal, in one onOutput call and applies the size), and marks the session
  // attached.
  void attach(std::int64_t cols, std::int64_t rows);
  void resize(std::int64_t cols, std::int64_t rows);
  // Bytes to the running shell; dropped when none runs.
  void write(ByteView bytes);
  // Whether input is piling up for the shell (at least inputHighWater bytes wait).
  bool inputBacklogged() const;
  // Runs `ready` once when the input backlog has drained or its shell has gone; at once when
  // there is no backlog.
  void whenInputDrained(std::function<void()> ready);
  // A client that cannot keep up holds output back: the shell's writes then block in the
  // pseudo-terminal until every hold is released. Holds count only while attached, so with
  // no client the shell never waits and its output goes to the buffer.
  void holdOutput();
  void releaseOutput();
  bool outputHeld() const { return attached_ && outputHolds_ > 0; }
  // Asks a running shell to end; its end arrives later through onExit.
  void close();
  // Later output is only buffered until the next attach.
  void detach();

  std::function<void(ByteView)> onOutput;
  std::function<void(std::int32_t)> onExit;

  // For inspection by tests and diagnostics.
  const OutputRingBuffer& buffer() const { return buffer_; }
  const winsize& size() const { return size_; }
  bool attached() const { return attached_; }
  // The current host, if any.
  PtyHost* process() const { return process_.get(); }

 private:
  void startShell();
  void setSize(std::int64_t cols, std::int64_t rows);
  bool shellRunning() const;
  void applySize();
  void applyOutputHold();

  void ptyHostReceived(PtyHost& host, ByteView bytes) override;
  void ptyHostEnded(PtyHost& host, std::optional<std::int32_t> status) override;
  winsize ptyHostWindowSize(PtyHost& host) override;
  void ptyHostInputDrained(PtyHost& host) override;
  void releaseInputWaiters();

  boost::asio::io_context& queue_;
  PtyHostFactory makeHost_;
  std::shared_ptr<PtyHost> process_;
  OutputRingBuffer buffer_{bufferCapacity};
  winsize size_{24, 80, 0, 0};
  bool attached_ = false;
  int outputHolds_ = 0;
  std::vector<std::function<void()>> inputWaiters_;
};

}  // namespace vorlane
