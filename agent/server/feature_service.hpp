#pragma once

// A feature of the agent as the server sees it. The app hands the server one factory per
// feature; the server makes each service once, and when a client becomes the active one it
// asks every service the client may use for a session on that connection. The session
// registers the messages and binary channels it handles with the connection's MessageRouter
// and keeps whatever state and flow control the feature needs per connection. The server
// knows no feature by name.
//
// Everything here runs on the server queue, except a service's construction and destruction,
// which may happen on the thread that creates or ends the server (once the queue is stopped).

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/server_delegate.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

class MessageRouter;
struct ServerMessage;

// What a session may do on its connection. Every send is dropped once the connection has
// closed; the link outlives every session of its connection.
class ClientLink {
 public:
  virtual ~ClientLink() = default;

  virtual boost::asio::io_context& queue() = 0;
  // One control message as text.
  virtual void sendMessage(const ServerMessage& message) = 0;
  // A text message that the service encoded itself (one the kit has no type for).
  virtual void sendText(Bytes json) = 0;
  // One binary frame on `channel`. `sent` (may be empty) runs on the queue once the transport
  // has taken it; never after the connection has closed.
  virtual void sendFrame(std::uint8_t channel, ByteView payload,
                         std::function<void()> sent = {}) = 0;
  // A frame of a stream whose frame boundaries mean nothing: while earlier frames of the
  // channel are still waiting behind an outstanding write, it may join the last of them, so
  // that a burst leaves in few frames and the bytes after the channel stay the same.
  virtual void streamFrame(std::uint8_t channel, ByteView payload) = 0;
  // What the transport still holds for the client, and a wait for it to fall below `bytes`
  // (one waiter per connection; dropped when the connection ends).
  virtual std::size_t queuedBytes() const = 0;
  virtual void whenQueuedBelow(std::size_t bytes, std::function<void()> ready) = 0;
  // Stops reading the client's messages after the one being handled, until the returned
  // function is called: further messages then wait in the socket, where TCP holds the sender
  // back.
  virtual std::function<void()> pauseReceiving() = 0;
  // Closes the connection, as a failed transport would.
  virtual void close() = 0;
  // Whether "auth_ok" granted the connection `extension`: a member that an extension adds to a
  // message of the original protocol counts only where it was.
  virtual bool granted(std::string_view extension) const {
    (void)extension;
    return false;
  }
};

// A service's state on one connection, held by the connection for as long as it is open.
class ServiceSession {
 public:
  virtual ~ServiceSession() = default;
  // The connection is closing or the server is going away: stop what runs for this client.
  // Sends nothing.
  virtual void closed() {}
};

class FeatureService {
 public:
  virtual ~FeatureService() = default;
  // The extension a client must ask for in "auth" to use this service; empty for a part of
  // the base protocol, which every connection gets.
  virtual std::string extension() const { return {}; }
  // Whether a companion connection (one granted "companion": a one-shot command beside the
  // active client) may use this service. Such a connection gets no screen, input or terminal,
  // so only services that keep their state per connection say yes.
  virtual bool servesCompanions() const { return false; }
  // A connection became the active client (or a companion, where servesCompanions()) and may
  // use this service: its session, which
  // registers its routes with `router` before it returns. Handlers run only while the
  // connection holds the session.
  virtual std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) = 0;
};

// What the server gives a service at its making.
struct ServiceContext {
  boost::asio::io_context& queue;
  // The agent state; held weakly, calls are skipped once it is gone.
  std::weak_ptr<ServerDelegate> state;
};

using ServiceFactory = std::function<std::shared_ptr<FeatureService>(const ServiceContext&)>;

}  // namespace vorlane
