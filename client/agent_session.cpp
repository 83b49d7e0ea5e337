#include "agent_session.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <variant>

#include "exit_codes.hpp"
#include "printable.hpp"

namespace vorlane::cli {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Larger than any screen frame the agent sends.
constexpr std::size_t maxMessage = 64 << 20;

auto withError(error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

std::string why(const error_code& ec) {
  if (ec == beast::error::timeout || ec == asio::error::operation_aborted)
    return "no answer within 1.5 s";
  if (ec == asio::error::connection_refused) return "connection refused";
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again)
    return "host not found";
  return ec.message();
}

// Resolves with a deadline: a name server that never answers must not hold up the next host.
asio::awaitable<tcp::resolver::results_type> resolve(asio::io_context& io, const std::string& host,
                                                     std::uint16_t port, Clock::time_point deadline,
                                                     error_code& ec) {
  struct Pending {
    explicit Pending(asio::io_context& io) : resolver(io), timer(io) {}
    tcp::resolver resolver;
    asio::steady_timer timer;
  };
  auto pending = std::make_shared<Pending>(io);
  pending->timer.expires_at(deadline);
  pending->timer.async_wait([pending](const error_code& timerError) {
    if (!timerError) pending->resolver.cancel();
  });
  auto results = co_await pending->resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::numeric_service, withError(ec));
  pending->timer.cancel();
  co_return results;
}

}  // namespace

void failWith(const server::Error& error) {
  if (error.message == protocol::texts::anotherDeviceConnected)
    throw ClientError(ExitCode::takenOver, std::string(protocol::texts::anotherDeviceConnected) +
                                               "; this session has ended");
  throw ClientError(ExitCode::agentRefused, "the agent says: " + printable(error.message));
}

bool AgentSession::granted(std::string_view feature) const {
  const auto& features = hello_.features;
  return features && std::find(features->begin(), features->end(), feature) != features->end();
}

AgentSession::AgentSession(asio::io_context& io, const Log& log)
    : io_(io), log_(log), sent_(io, asio::steady_timer::time_point::max()) {}

asio::awaitable<void> AgentSession::open(const Endpoint& endpoint, const std::string& clientName,
                                         std::vector<std::string> features) {
  co_await dial(endpoint);
  co_await authenticate(endpoint.token, clientName, std::move(features));
}

asio::awaitable<void> AgentSession::dial(const Endpoint& endpoint) {
  std::string failures;
  std::shared_ptr<PinCheck> refused;  // the last certificate that was not the pinned one
  if (endpoint.fingerprint)
    log_("TLS, trusting only the certificate " + readableFingerprint(*endpoint.fingerprint));
  else
    log_(
        "this link has no certificate fingerprint: the connection is unencrypted "
        "(pair again with the agent's current link to encrypt it)");
  for (const auto& host : endpoint.hosts) {
    std::string where = displayAddress(host, endpoint.port);
    log_("trying " + where);
    auto started = Clock::now();
    auto deadline = started + connectTimeout;
    error_code ec;
    auto results = co_await resolve(io_, host, endpoint.port, deadline, ec);
    std::shared_ptr<PinCheck> pin;
    if (!ec) {
      plain_.reset();
      tls_.reset();
      if (endpoint.fingerprint) {
        pin = std::make_shared<PinCheck>();
        pin->expected = *endpoint.fingerprint;
        tlsContext_ = pinnedClientContext(pin);
        tls_ = std::make_unique<TlsSocket>(io_, *tlsContext_);
      } else {
        plain_ = std::make_unique<PlainSocket>(io_);
      }
      auto& stream = lowest();
      stream.expires_at(deadline);
      co_await stream.async_connect(results, withError(ec));
      if (!ec) {
        stream.socket().set_option(tcp::no_delay(true), ec);
        if (tls_) {
          co_await tls_->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                      withError(ec));
          if (pin->mismatch()) {
            // Nothing of ours has crossed: the token stays here.
            refused = pin;
            failures += "\n  " + where + ": showed another certificate";
            log_(where + ": refused its certificate " + readableFingerprint(pin->seen));
            tls_.reset();
            continue;
          }
          if (ec && ec != beast::error::timeout) {
            failures += "\n  " + where + ": no TLS with this agent (" + ec.message() + ")";
            log_(where + ": TLS handshake failed: " + ec.message());
            continue;
          }
        }
      }
      if (!ec) {
        co_await onSocket([&](auto& socket) {
          socket.read_message_max(maxMessage);
          socket.auto_fragment(false);
          // Masked client frames are written through this buffer; its default 4 KiB makes a
          // bulk upload one system call per 4 KiB.
          socket.write_buffer_bytes(256 << 10);
          return socket.async_handshake(where, "/", withError(ec));
        });
        if (ec && ec != beast::error::timeout) {
          failures += "\n  " + where + ": not a Vorlane agent (" + ec.message() + ")";
          log_(where + ": WebSocket handshake failed: " + ec.message());
          continue;
        }
      }
    }
    if (ec) {
      failures += "\n  " + where + ": " + why(ec);
      log_(where + ": " + why(ec));
      continue;
    }
    auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    log_("connected to " + where + (tls_ ? " over TLS" : "") + " in " +
         std::to_string(static_cast<int>(ms + 0.5)) + " ms");
    address_ = where;
    co_return;
  }
  plain_.reset();
  tls_.reset();
  if (refused)
    throw ClientError(ExitCode::badCertificate,
                      "the agent's certificate is not the one this pairing trusts (it showed " +
                          readableFingerprint(refused->seen) +
                          "). Either someone is intercepting the connection, or the agent has a "
                          "new certificate: pair again with its current link. Nothing was "
                          "sent." +
                          failures);
  throw ClientError(ExitCode::noHost, "no host answered:" + failures);
}

boost::beast::tcp_stream& AgentSession::lowest() {
  return tls_ ? beast::get_lowest_layer(*tls_) : beast::get_lowest_layer(*plain_);
}

asio::awaitable<void> AgentSession::authenticate(const std::string& token,
                                                 const std::string& clientName,
                                                 std::vector<std::string> features) {
  auto asked = features.empty() ? std::nullopt : std::optional(std::move(features));
  send(client::Auth{token, clientName, std::move(asked)});
  expireAfter(answerTimeout);
  bool greeted = false;
  for (;;) {
    Incoming in = co_await next();
    if (!in.message) continue;
    const auto& value = in.message->value;
    if (auto* ok = std::get_if<server::AuthOK>(&value)) {
      hello_ = *ok;
      greeted = true;
      log_("authenticated with " + printable(ok->hostname) + " (protocol " +
           printable(ok->version) + ")");
    } else if (auto* failed = std::get_if<server::AuthFailed>(&value)) {
      if (failed->reason == protocol::texts::timedOut)
        throw ClientError(ExitCode::timedOut, address_ + " gave up waiting for authentication");
      throw ClientError(ExitCode::wrongToken,
                        address_ + " refused the token (" + printable(failed->reason) + ")");
    } else if (auto* error = std::get_if<server::Error>(&value)) {
      failWith(*error);
    } else if (auto* status = std::get_if<server::Status>(&value); status && greeted) {
      status_ = *status;
      co_return;
    }
  }
}

asio::awaitable<Incoming> AgentSession::next() {
  buffer_.consume(buffer_.size());
  error_code ec;
  co_await onSocket([&](auto& socket) { return socket.async_read(buffer_, withError(ec)); });
  if (ec == beast::error::timeout)
    throw ClientError(ExitCode::timedOut, address_ + " did not answer in time");
  if (ec == websocket::error::closed || ec == asio::error::eof)
    throw ClientError(ExitCode::connectionLost, address_ + " closed the connection");
  if (ec)
    throw ClientError(ExitCode::connectionLost,
                      "connection to " + address_ + " lost: " + ec.message());
  ++received_;
  ByteView bytes(static_cast<const std::uint8_t*>(buffer_.data().data()), buffer_.size());
  Incoming in;
  if (onSocket([](auto& socket) { return socket.got_text(); })) {
    try {
      in.message = ServerMessage::decode(bytes);
    } catch (const ProtocolError& error) {
      if (error.kind() == ProtocolError::Kind::unknownType)
        in.text.assign(asText(bytes));
      else
        log_("skipping a message this client does not know: " + printable(error.what()));
    } catch (const DecodeError& error) {
      log_("skipping a message this client does not know: " + printable(error.what()));
    }
  } else {
    in.frame = BinaryFrame::decode(bytes);
    in.binary = bytes;
  }
  co_return in;
}

void AgentSession::expireAfter(Clock::duration limit) {
  lowest().expires_after(limit);
}

void AgentSession::clearDeadline() {
  lowest().expires_never();
}

bool AgentSession::moreArrived() {
  // Records already decrypted wait inside OpenSSL, not in the socket.
  if (tls_ && SSL_pending(tls_->next_layer().native_handle()) > 0) return true;
  error_code ec;
  return lowest().socket().available(ec) > 0 && !ec;
}

bool AgentSession::peerTookSomething(std::chrono::milliseconds within) {
  int fd = lowest().socket().native_handle();
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;
  if (info.tcpi_last_ack_recv < within.count()) return true;
  // Probes of a closed window come further apart each time, so the last acknowledgement may
  // be older than `within` while the peer still answers every one.
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0) return true;
  return queued > 0 && info.tcpi_unacked == 0 && info.tcpi_probes == 0;
}

void AgentSession::send(const ClientMessage& message) {
  queue(message.encoded(), true);
}

void AgentSession::sendBinary(Channel channel, ByteView payload) {
  queue(BinaryFrame::encode(channel, payload), false);
}

void AgentSession::sendText(Bytes json) {
  queue(std::move(json), true);
}

void AgentSession::sendBinary(std::uint8_t channel, ByteView payload) {
  queue(BinaryFrame::encode(static_cast<Channel>(channel), payload), false);
}

void AgentSession::sendFrame(Bytes frame) {
  queue(std::move(frame), false);
}

void AgentSession::queue(Bytes bytes, bool text) {
  if (sendError_) return;
  queuedBytes_ += bytes.size();
  outbox_.push_back({std::move(bytes), text});
  pump();
}

void AgentSession::pump() {
  if (writing_ || outbox_.empty() || sendError_) return;
  writing_ = true;
  const Outgoing& front = outbox_.front();
  auto written = [this](const error_code& ec, std::size_t) {
    writing_ = false;
    queuedBytes_ -= outbox_.front().bytes.size();
    outbox_.pop_front();
    if (ec) {
      sendError_ = ec;
      outbox_.clear();
      queuedBytes_ = 0;
    }
    sent_.cancel();
    pump();
  };
  onSocket([&](auto& socket) {
    socket.text(front.text);
    socket.async_write(asio::buffer(front.bytes), std::move(written));
  });
}

asio::awaitable<void> AgentSession::drained(std::size_t bytes) {
  while (queuedBytes_ > bytes && !sendError_) {
    error_code ec;
    co_await sent_.async_wait(withError(ec));
  }
  if (sendError_)
    throw ClientError(ExitCode::connectionLost,
                      "connection to " + address_ + " lost: " + sendError_.message());
}

asio::awaitable<void> AgentSession::close() {
  if (!plain_ && !tls_) co_return;
  if (!onSocket([](auto& socket) { return socket.is_open(); })) co_return;
  // A goodbye of at most a second: whatever still waits then is cut off. (The stream's own
  // deadline cannot be moved while a read and a write are both under way.)
  auto cutOff = std::make_shared<asio::steady_timer>(io_, std::chrono::seconds(1));
  cutOff->async_wait([this, cutOff](const error_code& ec) {
    if (!ec) lowest().close();
  });
  try {
    co_await drained(0);
    error_code ec;
    co_await onSocket([&](auto& socket) {
      return socket.async_close(websocket::close_code::normal, withError(ec));
    });
  } catch (const ClientError&) {
  }
  cutOff->cancel();
}

}  // namespace vorlane::cli
