#pragma once

// The seam between the terminal session and the platform's pseudo-terminal: one child process
// under one pseudo-terminal, reporting back on the queue it was given.

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlane/bytes.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class PtyHost;

// Called by the host on its queue only.
class PtyHostDelegate {
 public:
  virtual ~PtyHostDelegate() = default;
  // One run of output as the pseudo-terminal gave it.
  virtual void ptyHostReceived(PtyHost& host, ByteView bytes) = 0;
  // The child is gone and all its output has been delivered. Reported at most once per host;
  // an empty status means none is known.
  virtual void ptyHostEnded(PtyHost& host, std::optional<std::int32_t> status) = 0;
  // Asked once, while the pseudo-terminal is being created.
  virtual winsize ptyHostWindowSize(PtyHost& host) = 0;
  // Input that had to wait (queuedInput() was above zero) has all been taken, or dropped
  // because the pseudo-terminal is gone.
  virtual void ptyHostInputDrained(PtyHost&) {}
};

class PtyHost {
 public:
  virtual ~PtyHost() = default;

  // Creates the pseudo-terminal with the delegate's window size and starts `executable` on it
  // with argv[0] = processName, then args. A failed start leaves the host not running and
  // reports nothing.
  virtual void start(const std::string& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment, const std::string& processName,
                     const std::string& workingDirectory) = 0;
  virtual bool running() const = 0;
  // The pseudo-terminal's descriptor, negative when there is none.
  virtual int fd() const = 0;
  // Bytes for the child's input, unchanged; never blocks the caller. What the pseudo-terminal
  // does not take at once waits in the host, in order.
  virtual void write(ByteView bytes) = 0;
  // Input bytes written and not yet taken by the pseudo-terminal.
  virtual std::size_t queuedInput() const { return 0; }
  // Asks the child to end; the end arrives through ptyHostEnded.
  virtual void terminate() = 0;
};

// Makes a host that holds `delegate` weakly and calls it back on `queue`.
using PtyHostFactory = std::function<std::shared_ptr<PtyHost>(
    std::weak_ptr<PtyHostDelegate> delegate, boost::asio::io_context& queue)>;

}  // namespace vorlane
