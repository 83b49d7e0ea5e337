#pragma once

// What a connection needs of the server that accepted it: the queue, the timings, the settings
// copy, the feature services, and the two reports of its own lifecycle. AgentServerImpl is the
// one host; keeping connections to this interface keeps the server's bookkeeping out of them.
//
// Every call happens on the server queue. A connection holds its host weakly.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/agent_server.hpp"
#include "vorlane/messages.hpp"

namespace vorlane {

class ClientConnection;
class ClientLink;
class MessageRouter;
class ServiceSession;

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
  // The connection authenticated asking for "companion": it joins the companions beside the
  // active client and displaces nobody. False when all their places are taken.
  virtual bool companionAuthenticated(const std::shared_ptr<ClientConnection>& connection) = 0;
  // The connection has closed: forget it.
  virtual void closed(const std::shared_ptr<ClientConnection>& connection) = 0;
  virtual bool isActive(const ClientConnection& connection) const = 0;
  // A pending connection from `peer` was refused with "Wrong token" (for the log).
  virtual void authenticationFailed(const boost::asio::ip::address& peer) = 0;
  // How long an authentication attempt from `peer` must wait before it is checked; zero unless
  // that address has been guessing.
  virtual std::chrono::steady_clock::duration authenticationDelay(
      const boost::asio::ip::address& peer) = 0;

  // The extensions the services offer; a client is granted those it asks for in "auth".
  virtual const std::vector<std::string>& offeredFeatures() const = 0;
  // A session of every service the active client `link` may use: those of the base protocol
  // and those of the `granted` extensions, in the order the services were given. For a
  // `companion`, only those of them that serve companions.
  virtual std::vector<std::shared_ptr<ServiceSession>> openSessions(
      ClientLink& link, MessageRouter& router, const std::vector<std::string>& granted,
      bool companion) = 0;
};

}  // namespace vorlane
