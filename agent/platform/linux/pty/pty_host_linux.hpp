#pragma once

// The Linux pseudo-terminal host: one child on a fresh pty, its output read on the server queue,
// the child reaped through a pidfd watched on the same queue (never waitpid(-1), which would
// steal other children's ends).

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/linux/pty/child_process.hpp"
#include "terminal/pty_host.hpp"

namespace vorlane::platform {

class PtyHostLinux final : public PtyHost, public std::enable_shared_from_this<PtyHostLinux> {
 public:
  // How long a hung-up child may take before it is killed.
  static constexpr std::chrono::milliseconds defaultHangupGrace{2000};

  PtyHostLinux(std::weak_ptr<PtyHostDelegate> delegate, boost::asio::io_context& queue,
               std::chrono::milliseconds hangupGrace = defaultHangupGrace);
  // A child still running is hung up and reaped later on the queue; destruction never waits.
  ~PtyHostLinux() override;

  void start(const std::string& executable, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, const std::string& processName,
             const std::string& workingDirectory) override;
  bool running() const override;
  int fd() const override;
  void write(ByteView bytes) override;
  std::size_t queuedInput() const override { return pending_.size() - pendingOffset_; }
  void holdOutput(bool held) override;
  // Hangs the child up the way closing a terminal does: SIGHUP to its process group, SIGKILL
  // after the grace. An interactive shell ignores SIGTERM, so that would not end it.
  void terminate() override;

  // The child's process id, -1 before a successful start.
  pid_t pid() const { return pid_; }

 private:
  void doRead();
  void onRead(const boost::system::error_code& error, std::size_t count);
  void doWrite();
  void onWritable(const boost::system::error_code& error);
  std::size_t writeSome(ByteView bytes);
  bool flushPending();
  void dropPending();
  void childEnded(std::optional<std::int32_t> status);
  void waitForDrain();
  void drained();
  void finishIfDone();

  std::weak_ptr<PtyHostDelegate> delegate_;
  boost::asio::io_context& queue_;
  std::chrono::milliseconds hangupGrace_;
  boost::asio::posix::stream_descriptor master_;
  int masterFd_ = -1;
  std::shared_ptr<Bytes> readBuffer_;
  Bytes pending_;
  std::size_t pendingOffset_ = 0;
  bool writeWaiting_ = false;
  bool reading_ = false;
  bool outputHeld_ = false;
  std::shared_ptr<ChildWatch> child_;
  pid_t pid_ = -1;
  bool started_ = false;
  bool reaped_ = false;
  bool outputEnded_ = false;
  bool drainExpired_ = false;
  bool reported_ = false;
  std::optional<std::int32_t> status_;
  OutputDrainWait drainWait_;
};

// Makes PtyHostLinux hosts.
PtyHostFactory ptyHostLinuxFactory(
    std::chrono::milliseconds hangupGrace = PtyHostLinux::defaultHangupGrace);

}  // namespace vorlane::platform
