#pragma once

// What a connection needs of the server that accepted it: the queue, the timings, the settings
// copy, the shared features, and the two reports of its own lifecycle. AgentServerImpl is the
// one host; keeping connections to this interface keeps the server's bookkeeping out of them.
//
// Every call happens on the server queue. A connection holds its host weakly.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <memory>
#include <string>

#include "server/agent_server.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientConnection;
class InputInjector;
class ScreenStreamer;
class TerminalSession;

class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;

  virtual boost::asio::io_context& queue() = 0;
  virtual const ServerTimings& timings() const = 0;
  // The pairing token's copy; read for each attempt.
  virtual std::string token() const = 0;
  // "status" with the settings' copies.
  virtual server::Status status() const = 0;
  // The name "auth_ok" gives: the computer's name, or "Mac" when the system gives none.
  virtual std::string computerName() const = 0;

  // The connection authenticated: it becomes the active client, displacing any other.
  virtual void authenticated(const std::shared_ptr<ClientConnection>& connection) = 0;
  // The connection has closed: forget it.
  virtual void closed(const std::shared_ptr<ClientConnection>& connection) = 0;
  virtual bool isActive(const ClientConnection& connection) const = 0;
  // A pending connection from `peer` was refused with "Wrong token" (for the log).
  virtual void authenticationFailed(const boost::asio::ip::address& peer) = 0;

  // The shared features; null where the agent has none.
  virtual TerminalSession* terminal() const = 0;
  virtual InputInjector* input() const = 0;
  // A new screen streamer for one connection; null where the agent has none.
  virtual std::shared_ptr<ScreenStreamer> makeStreamer() = 0;
  // May this process capture the screen? Never prompts.
  virtual bool screenCaptureAllowed() const = 0;
  // A client's "keep_awake", carried to the agent state.
  virtual void keepAwakeRequested(bool on) = 0;
};

}  // namespace vorlane
