#pragma once

// The seam between the run service and the platform: one command started as a process of its
// own, on three pipes or on a pseudo-terminal of its own, reporting back on the queue it was
// given.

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

struct RunCommand {
  // argv[0] is the program: a path, or a name looked up in the PATH of `environment`.
  std::vector<std::string> argv;
  std::vector<std::string> environment;  // "NAME=VALUE", the whole environment
  std::string workingDirectory;
  // A pseudo-terminal of this size (columns, rows); plain pipes when absent.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> terminal;
};

enum class RunStream { out, err };

// How a run ended: its exit status, or the signal that killed it; neither when unknown.
struct RunEnd {
  std::optional<int> status;
  std::optional<int> signal;
};

// Called by the process on its queue only.
class RunProcessDelegate {
 public:
  virtual ~RunProcessDelegate() = default;
  virtual void runOutput(RunStream stream, ByteView bytes) = 0;
  // The process is gone and all its output has been delivered; reported once.
  virtual void runEnded(RunEnd end) = 0;
  // Input that had to wait (queuedInput() was above zero) has all been taken, or dropped
  // because the process no longer reads it.
  virtual void runInputDrained() {}
};

class RunProcess {
 public:
  virtual ~RunProcess() = default;
  // Bytes for the process's input; never blocks. What it does not take at once waits here.
  virtual void write(ByteView bytes) = 0;
  virtual std::size_t queuedInput() const = 0;
  // End of input once what waits has been taken: the pipe closes; a terminal gets its
  // end-of-file character.
  virtual void closeInput() = 0;
  // While held, output stays in the pipes or the terminal, whose buffers fill until the
  // process's writes block.
  virtual void holdOutput(bool held) = 0;
  virtual void resize(std::uint16_t cols, std::uint16_t rows) = 0;
  // `signal` to the process's group.
  virtual void signal(int signal) = 0;
  // SIGHUP to the process's group, then SIGKILL after a grace period.
  virtual void hangUp() = 0;
};

// Starts `command`; on failure returns null with the system's reason in `error`. The process
// holds `delegate` weakly and calls it back on `queue`; once the last reference to it is
// dropped, a process still running is hung up and reaped.
using RunProcessFactory = std::function<std::shared_ptr<RunProcess>(
    const RunCommand& command, std::weak_ptr<RunProcessDelegate> delegate,
    boost::asio::io_context& queue, std::string& error)>;

}  // namespace vorlane
