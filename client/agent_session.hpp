#pragma once

// One WebSocket session with an agent, spoken from the phone's side: dialling the hosts of an
// endpoint in order, authenticating, and exchanging messages. With a pinned certificate the
// WebSocket runs inside TLS, and an agent showing another certificate is refused. Everything runs
// on one io_context thread; sends are queued so that one write is outstanding at a time.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log.hpp"
#include "target.hpp"
#include "tls_pinning.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/messages.hpp"

namespace vorlane::cli {

namespace asio = boost::asio;

struct Incoming {
  std::optional<ServerMessage> message;  // a control message this client knows
  std::optional<DecodedFrame> frame;     // a binary frame; its payload lives until next()
  std::string text;  // a control message of a type the kit does not know (an extension's)
  ByteView binary;   // a binary message whole, channel byte first; lives until next()
};

class AgentSession {
 public:
  // Per host, for the TCP connection and the WebSocket handshake together.
  static constexpr std::chrono::milliseconds connectTimeout{1500};
  // For "auth_ok" and the answers of one-shot commands.
  static constexpr std::chrono::seconds answerTimeout{10};

  AgentSession(asio::io_context& io, const Log& log);
  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;

  // Dials the hosts in order, first to answer wins, then authenticates and waits for the
  // first "status". Throws ClientError: noHost (listing each host and why), badCertificate
  // (no host answered, and one showed a certificate other than the pinned one), wrongToken,
  // timedOut, agentRefused, connectionLost.
  // `features` are the extensions to ask for; none asks for nothing.
  asio::awaitable<void> open(const Endpoint& endpoint, const std::string& clientName,
                             std::vector<std::string> features = {});
  // Whether "auth_ok" granted `feature`.
  bool granted(std::string_view feature) const;

  // The next message. Throws ClientError when the connection ends, or timedOut when a
  // deadline set with expireAfter() passes first.
  asio::awaitable<Incoming> next();

  // Not while a read and a write are both pending.
  void expireAfter(std::chrono::steady_clock::duration limit);
  // For a long session, which watches the link itself (messagesReceived()).
  void clearDeadline();
  std::uint64_t messagesReceived() const { return received_; }
  // True when more has arrived than the last message: the next read will not wait.
  bool moreArrived();
  // Whether the agent's computer took anything we sent within the last `within`: it
  // acknowledged bytes, or it answered the last probe of its closed receive window (then it
  // is there, only not reading). True when the system cannot tell.
  bool peerTookSomething(std::chrono::milliseconds within);

  void send(const ClientMessage& message);
  void sendBinary(Channel channel, ByteView payload);
  // A message the kit has no type for, encoded by its caller; a frame on an extension's channel.
  void sendText(Bytes json);
  void sendBinary(std::uint8_t channel, ByteView payload);
  void sendFrame(Bytes frame);  // a whole binary frame, channel byte first
  // Waits until no more than `bytes` are queued for sending; throws when sending failed.
  asio::awaitable<void> drained(std::size_t bytes);
  // Sends what is queued, then closes, within a second; never throws.
  asio::awaitable<void> close();

  const server::AuthOK& hello() const { return hello_; }
  const server::Status& status() const { return status_; }
  const std::string& address() const { return address_; }
  // Whether the session runs inside TLS with the pinned certificate.
  bool encrypted() const { return tls_ != nullptr; }

 private:
  using PlainSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  using TlsSocket =
      boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
  struct Outgoing {
    Bytes bytes;
    bool text;
  };

  asio::awaitable<void> dial(const Endpoint& endpoint);
  // Runs `f` on the WebSocket of this session, plain or inside TLS.
  template <class F>
  decltype(auto) onSocket(F&& f) {
    return tls_ ? f(*tls_) : f(*plain_);
  }
  boost::beast::tcp_stream& lowest();
  asio::awaitable<void> authenticate(const std::string& token, const std::string& clientName,
                                     std::vector<std::string> features);
  void queue(Bytes bytes, bool text);
  void pump();

  asio::io_context& io_;
  const Log& log_;
  std::unique_ptr<asio::ssl::context> tlsContext_;  // declared first: it outlives tls_
  std::unique_ptr<PlainSocket> plain_;
  std::unique_ptr<TlsSocket> tls_;
  boost::beast::flat_buffer buffer_;
  std::deque<Outgoing> outbox_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  boost::system::error_code sendError_;
  asio::steady_timer sent_;  // never expires; cancelled to wake waiters after each write
  server::AuthOK hello_;
  server::Status status_;
  std::string address_;
  std::uint64_t received_ = 0;
  std::vector<std::string> features_;
};

// Throws the ClientError an "error" message of the agent means.
[[noreturn]] void failWith(const server::Error& error);

}  // namespace vorlane::cli
