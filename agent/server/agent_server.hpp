#pragma once

// The WebSocket listener, the bookkeeping of connections and the settings copy they read.
// All network work runs on the server queue "vorlane.server": one io_context run by one thread
// that the server owns.
//
// Lifetime: the app owns the server and ends it on the main thread, before the state it reports
// to; the server's callbacks hold it weakly, as the state does. The destructor stops the queue
// and joins its thread, then closes the listener and every connection alone, so no handler runs
// after it has begun. (Released inside one of its own handlers it cannot join itself: it
// closes everything there and the process joins the thread at exit.)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "server/server_delegate.hpp"
#include "server/server_features.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {

struct ServerTimings {
  std::chrono::milliseconds authTimeout{std::chrono::seconds(protocol::limits::authTimeoutSeconds)};
  std::chrono::milliseconds wrongTokenClose{1000};
  std::chrono::milliseconds listenerRestart{3000};
  // How long a throttled address's attempt waits before it is checked (FailedAuthThrottle).
  std::chrono::milliseconds failedAuthHold{1000};
};

// Connections that have not authenticated yet, in all and from one peer address, in the manner
// of OpenSSH's MaxStartups and PerSourceMaxStartups. Beyond the limit per address a new
// connection is closed at once, before anything is read from it. When all places are taken, a
// newcomer from an address that holds fewer of them than another does takes the oldest place
// of the address that holds the most; otherwise it is closed at once. So a flood from a few
// addresses cannot keep out a phone from another one, and honest use, far below both limits,
// never loses a place. A phone holds one such connection at a time and a browser page up to
// about seven; 16 per address leaves room for a phone that reconnects while its old attempts
// time out. A pending connection holds at most about 24 KiB here (the opening request, a
// 4 KiB message, Beast's stream), so 256 cost at most 6 MiB, and their descriptors stay well
// below the usual limit of 1,024, so that a flood is refused before accepting runs out of
// descriptors and takes the listener down.
struct ServerLimits {
  std::size_t maxPending = 256;
  std::size_t maxPendingPerPeer = 16;
  // Companion connections at once: a few scripts beside the active client, not a crowd that
  // holds processes of their own.
  std::size_t maxCompanions = 4;
};

class AgentServer : public std::enable_shared_from_this<AgentServer> {
 public:
  // Starts the queue thread but no listener. The server reports to `state` as long as it lives.
  static std::shared_ptr<AgentServer> create(std::uint16_t port,
                                             std::weak_ptr<ServerDelegate> state,
                                             ServerFeatures features, ServerTimings timings = {},
                                             ServerLimits limits = {});
  virtual ~AgentServer() = default;

  // Main thread at launch: builds and starts the listener.
  virtual void start() = 0;
  // Caller's thread: copies token and flags from the state under the lock.
  virtual void syncFromState() = 0;
  // syncFromState(), then "status" to the active client on the queue.
  virtual void broadcastStatus() = 0;
  // syncFromState(), then closes the active client, the companions and every pending
  // connection on the queue.
  virtual void disconnectAll() = 0;

  // The configured port, the one "listening" reports.
  virtual std::uint16_t port() const = 0;
  // The port the current listener is bound to (differs from port() when that is 0), 0 while
  // none is bound. Any thread.
  virtual std::uint16_t boundPort() const = 0;
  virtual boost::asio::io_context& queue() = 0;
};

}  // namespace vorlane
