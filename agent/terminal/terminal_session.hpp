#pragma once

// One login shell under a pseudo-terminal, shared by every client over time. Its recent output
// is kept in a ring buffer and replayed when a client attaches.
//
// Every entry point and callback runs on the server queue given at creation; the session holds
// no lock and relies on that.

#include <cstdint>
#include <functional>
#include <memory>

#include "vorlane/bytes.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
 public:
  explicit TerminalSession(boost::asio::io_context& queue);

  // Limits the size, starts the shell if none runs (else replays the buffer in one onOutput
  // call and applies the size), and marks the session attached.
  void attach(std::int64_t cols, std::int64_t rows);
  void resize(std::int64_t cols, std::int64_t rows);
  // Bytes to the running shell; dropped when none runs.
  void write(ByteView bytes);
  // Asks a running shell to end; its end arrives later through onExit.
  void close();
  // Later output is only buffered until the next attach.
  void detach();

  std::function<void(ByteView)> onOutput;
  std::function<void(std::int32_t)> onExit;

 private:
  boost::asio::io_context& queue_;
};

}  // namespace vorlane
