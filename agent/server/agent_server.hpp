#pragma once

// The WebSocket listener, the bookkeeping of connections and the settings copy they read.
// All network work runs on the server queue "vorlane.server": one io_context run by one thread
// that the server owns.
//
// Lifetime: the agent keeps the server until the process ends, but dropping the last reference
// is clean from any thread. The server's own callbacks never hold these references (they hold
// the inner server weakly), so the last one goes where its owner drops it. Off the queue
// thread the destructor stops the queue and joins its thread, then closes the listener and
// every connection alone. On the queue thread (an owner released it inside a handler) the
// thread cannot join itself: the destructor closes everything there and stops the context, and
// the thread destroys the queue once that handler has returned; the process joins the thread
// when it exits. Either way no handler runs after the destructor has begun.

#include <chrono>
#include <cstdint>
#include <memory>

#include "server/server_delegate.hpp"
#include "server/server_features.hpp"

namespace vorlane {

struct ServerTimings {
  std::chrono::milliseconds authTimeout{5000};
  std::chrono::milliseconds wrongTokenClose{1000};
  std::chrono::milliseconds listenerRestart{3000};
};

class AgentServer : public std::enable_shared_from_this<AgentServer> {
 public:
  // Starts the queue thread but no listener.
  static std::shared_ptr<AgentServer> create(std::uint16_t port,
                                             std::weak_ptr<ServerDelegate> state,
                                             ServerFeatures features, ServerTimings timings = {});
  virtual ~AgentServer() = default;

  // Main thread at launch: builds and starts the listener, installs the terminal handlers.
  virtual void start() = 0;
  // Caller's thread: copies token and flags from the state under the lock.
  virtual void syncFromState() = 0;
  // syncFromState(), then "status" to the active client on the queue.
  virtual void broadcastStatus() = 0;
  // syncFromState(), then closes the active client and every pending connection on the queue.
  virtual void disconnectAll() = 0;

  // The configured port, the one "listening" reports.
  virtual std::uint16_t port() const = 0;
  // The port the current listener is bound to (differs from port() when that is 0), 0 while
  // none is bound. Any thread.
  virtual std::uint16_t boundPort() const = 0;
  virtual boost::asio::io_context& queue() = 0;
};

}  // namespace vorlane
