#pragma once

// The connection underneath a ClientConnection: whole messages in and out, one read at a time.
// The WebSocket implementation is WebSocketTransport; unit tests put an in-memory one here.
// Every handler runs on the server queue.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "vorlane/bytes.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {

enum class MessageKind { text, binary, close };

struct IncomingMessage {
  MessageKind kind = MessageKind::text;
  Bytes data;
};

class MessageTransport {
 public:
  // An error means the receive failed and the connection is broken.
  using ReceiveHandler = std::function<void(boost::system::error_code, IncomingMessage)>;

  // The largest incoming message before authentication: an "auth" is about 100 bytes (a
  // 43-character token and a client name), so 4 KiB leaves room for any honest name while a
  // peer that has proven nothing can make the agent hold no more than this.
  static constexpr std::size_t maxMessageSizeBeforeAuth = 4 * 1024;
  // The largest incoming message once authenticated.
  static constexpr std::size_t maxMessageSize = protocol::limits::messageSize;

  virtual ~MessageTransport() = default;

  // Opens the connection (the WebSocket handshake). `failed` runs at most once, when the
  // connection breaks outside a receive: a failed handshake or a failed send.
  virtual void start(std::function<void()> failed) = 0;
  // Runs `next` each time the transport has answered a request of its own (a page over HTTP)
  // and waits for another on the same connection: the connection is in use, so its owner's
  // opening deadline starts again. Call before start(). Transports that only open never run it.
  virtual void onNextRequest(std::function<void()> next) { (void)next; }
  // Asks for the next whole message; at most one request is outstanding. A request made before
  // the connection is open waits for it.
  virtual void receive(ReceiveHandler handler) = 0;
  // Incoming messages above `maxBytes` end the connection (a WebSocket closes with 1009). It
  // starts at maxMessageSizeBeforeAuth; buffers grow with the bytes that arrive, never with
  // the size a message announces.
  virtual void limitMessages(std::size_t maxBytes) = 0;
  // Queues one whole message of kind text or binary; messages leave in the order queued.
  // `sent` (may be empty) runs once the transport has taken the data; never on failure.
  virtual void send(Bytes message, MessageKind kind, std::function<void()> sent) = 0;
  // Queues `head` followed by `payload` as one binary message, like send. A transport may
  // instead append `payload` to the last message queued this way with the same head, as long
  // as that message has not started to leave: the peer then gets the same bytes after the
  // head in fewer messages. For streams whose message boundaries mean nothing.
  virtual void sendJoinable(ByteView head, ByteView payload) {
    Bytes message;
    message.reserve(head.size() + payload.size());
    message.insert(message.end(), head.begin(), head.end());
    message.insert(message.end(), payload.begin(), payload.end());
    send(std::move(message), MessageKind::binary, {});
  }
  // What the transport holds for the peer and has not yet handed to the network.
  virtual std::size_t queuedBytes() const { return 0; }
  // Runs `ready` once queuedBytes() has fallen below `bytes` (at once when it already is).
  // One waiter at a time: a later call replaces it. Dropped, never run, when the connection
  // fails or is cancelled.
  virtual void whenQueuedBelow(std::size_t bytes, std::function<void()> ready) {
    (void)bytes;
    ready();
  }
  // Whether what crosses the network is encrypted (TLS); known once start() has run its course
  // to the first message.
  virtual bool encrypted() const { return false; }
  // Ends the connection: what was queued still goes out (within a short grace), then the
  // transport closes. Nothing is received afterwards. Idempotent.
  virtual void cancel() = 0;
};

// Makes the transport of one accepted socket, which belongs to the server queue's context.
using TransportFactory =
    std::function<std::shared_ptr<MessageTransport>(boost::asio::ip::tcp::socket socket)>;

}  // namespace vorlane
