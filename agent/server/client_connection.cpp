#include "server/client_connection.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "server/connection_host.hpp"
#include "server/constant_time_equals.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/features.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {
ClientConnection::ClientConnection(std::shared_ptr<MessageTransport> transport,
                                   const std::shared_ptr<ConnectionHost>& host,
                                   boost::asio::ip::address peer)
    : transport_(std::move(transport)),
      host_(host),
      peer_(std::move(peer)),
      queue_(host->queue()),
      authTimer_(queue_),
      refusalTimer_(queue_),
      holdTimer_(queue_) {}

ClientConnection::~ClientConnection() = default;

void ClientConnection::start() {
  startedAt_ = std::chrono::steady_clock::now();
  std::weak_ptr<ClientConnection> weak = weak_from_this();
  // A page request kept alive is a connection in use: each request gets the whole deadline,
  // and the one that upgrades keeps it until authentication.
  transport_->onNextRequest([weak] {
    if (auto self = weak.lock()) self->armAuthTimer();
  });
  transport_->start([weak] {
    if (auto self = weak.lock()) self->close();
  });
  receive();
  armAuthTimer();
}

void ClientConnection::armAuthTimer() {
  auto host = host_.lock();
  if (!host || isClosed_ || isAuthenticated_) return;
  authTimer_.expires_after(host->timings().authTimeout);
  authTimer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->isClosed_ || self->isAuthenticated_) return;
    self->sendMessage(server::AuthFailed{std::string(protocol::texts::timedOut)});
    self->close();
  });
}

void ClientConnection::receive() {
  if (isClosed_) return;
  transport_->receive(
      [weak = weak_from_this()](boost::system::error_code ec, IncomingMessage message) {
        auto self = weak.lock();
        if (!self || self->isClosed_) return;
        if (ec) {
          self->close();
          return;
        }
        self->handling_ = true;
        switch (message.kind) {
          case MessageKind::text:
            self->handleText(message.data);
            break;
          case MessageKind::binary:
            self->handleBinary(message.data);
            break;
          case MessageKind::close:
            self->handling_ = false;
            self->close();
            return;
        }
        self->handling_ = false;
        // A paused loop resumes when the session that paused it says so.
        if (!self->paused_) self->receive();
      });
}

std::function<void()> ClientConnection::pauseReceiving() {
  paused_ = true;
  return [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !std::exchange(self->paused_, false)) return;
    if (!self->handling_) self->receive();
  };
}

void ClientConnection::send(Bytes data, MessageKind kind, std::function<void()> completion) {
  if (isClosed_) return;
  std::function<void()> sent;
  if (completion) {
    sent = [weak = weak_from_this(), completion = std::move(completion)] {
      auto self = weak.lock();
      if (self && !self->isClosed_) completion();
    };
  }
  transport_->send(std::move(data), kind, std::move(sent));
}

void ClientConnection::sendMessage(const ServerMessage& message) {
  send(message.encoded(), MessageKind::text, {});
}

void ClientConnection::sendText(Bytes json) {
  send(std::move(json), MessageKind::text, {});
}

void ClientConnection::sendFrame(std::uint8_t channel, ByteView payload,
                                 std::function<void()> sent) {
  send(BinaryFrame::encode(static_cast<Channel>(channel), payload), MessageKind::binary,
       std::move(sent));
}

void ClientConnection::streamFrame(std::uint8_t channel, ByteView payload) {
  if (isClosed_) return;
  // The frame's head, as the encoder makes it; the transport joins frames with equal heads.
  const Bytes head = BinaryFrame::encode(static_cast<Channel>(channel), ByteView());
  transport_->sendJoinable(head, payload);
}

bool ClientConnection::granted(std::string_view extension) const {
  return std::find(granted_.begin(), granted_.end(), extension) != granted_.end();
}

void ClientConnection::whenQueuedBelow(std::size_t bytes, std::function<void()> ready) {
  if (isClosed_) return;
  transport_->whenQueuedBelow(bytes, std::move(ready));
}

void ClientConnection::handleText(ByteView bytes) {
  auto host = host_.lock();
  if (!host) return;
  auto decoded = [&]() -> std::optional<ClientMessage> {
    try {
      return ClientMessage::decode(bytes);
    } catch (const ProtocolError& e) {
      // A type the kit does not know may be one that a granted extension handles.
      if (e.kind() == ProtocolError::Kind::unknownType && router_ && routes(*host)) {
        if (const auto* handler = router_->textHandler(e.value())) {
          (*handler)(bytes);
          return std::nullopt;
        }
      }
      sendMessage(server::Error{std::string(protocol::texts::badMessagePrefix) + e.what()});
      return std::nullopt;
    } catch (const DecodeError& e) {
      sendMessage(server::Error{std::string(protocol::texts::badMessagePrefix) + e.what()});
      return std::nullopt;
    }
  }();
  if (!decoded) return;
  if (!isAuthenticated_) {
    if (const auto delay = host->authenticationDelay(peer_); delay > delay.zero()) {
      authenticateLater(std::move(*decoded), delay);
    } else {
      authenticate(*decoded, *host);
    }
    return;
  }
  // A displaced client is heard no more between its displacement and its close.
  if (!router_ || !routes(*host)) return;
  // A companion's liveness check: the status service, which answers the active client's,
  // serves no companion, since keep-awake is not a one-shot command's to switch.
  if (isCompanion() && std::holds_alternative<client::Ping>(decoded->value)) {
    sendMessage(server::Pong{});
    return;
  }
  router_->route(*decoded);
}

void ClientConnection::handleBinary(ByteView bytes) {
  // A pending connection's binary messages are not a failed authentication: just ignored.
  if (!isAuthenticated_ || !router_) return;
  auto host = host_.lock();
  if (!host || !routes(*host)) return;
  router_->routeBinary(bytes);
}

bool ClientConnection::routes(const ConnectionHost& host) const {
  return isCompanion() || host.isActive(*this);
}

void ClientConnection::authenticate(const ClientMessage& message, ConnectionHost& host) {
  const auto* auth = std::get_if<client::Auth>(&message.value);
  if (!auth || !constantTimeEquals(auth->token, host.token())) {
    refuse();
    return;
  }
  isAuthenticated_ = true;
  transport_->limitMessages(MessageTransport::maxMessageSize);
  if (!auth->clientName.empty()) name_ = auth->clientName;
  // The one place where what the client asked for meets what the services offer: a client that
  // asked for nothing (every client of the original protocol) gets no list and no extension.
  const std::vector<std::string_view> offered(host.offeredFeatures().begin(),
                                              host.offeredFeatures().end());
  const auto granted = grantedFeatures(auth->features, offered);
  auto self = shared_from_this();
  granted_ = granted.value_or(std::vector<std::string>{});
  if (!isCompanion()) {
    host.authenticated(self);
  } else if (!host.companionAuthenticated(self)) {
    // Only a client that asked for "companion" can meet this text.
    sendMessage(server::Error{std::string(tooManyCompanions)});
    close();
    return;
  }
  sendMessage(server::AuthOK{host.computerName(), std::string(VorlaneProtocol::version), granted});
  sendMessage(host.status());
  // Opened once any client it displaced has closed, so that a service's notion of the active
  // client moves straight from the old one to this one.
  if (isClosed_) return;
  router_ = std::make_unique<MessageRouter>();
  sessions_ = host.openSessions(*this, *router_, granted_, isCompanion());
}

void ClientConnection::authenticateLater(ClientMessage message,
                                         std::chrono::steady_clock::duration delay) {
  auto resume = pauseReceiving();  // pipelined attempts wait behind this one
  holdTimer_.expires_after(delay);
  holdTimer_.async_wait([weak = weak_from_this(), message = std::move(message),
                         resume = std::move(resume)](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->isClosed_) return;
    auto host = self->host_.lock();
    if (!host) return;
    self->authenticate(message, *host);
    resume();
  });
}

void ClientConnection::refuse() {
  sendMessage(server::AuthFailed{std::string(protocol::texts::wrongToken)});
  auto host = host_.lock();
  if (!host) return;
  host->authenticationFailed(peer_);
  // Every refusal asks for a close one second later; the first of them is the one that counts,
  // and it happens even if the client authenticates within that second.
  if (refusalArmed_) return;
  refusalArmed_ = true;
  refusalTimer_.expires_after(host->timings().wrongTokenClose);
  refusalTimer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (!ec && self) self->close();
  });
}

void ClientConnection::closeSessions() {
  // The sessions and routes stay until the connection goes: one of them may be running now.
  for (auto& session : sessions_) session->closed();
}

void ClientConnection::close() {
  if (isClosed_) return;
  isClosed_ = true;
  auto self = shared_from_this();  // the server's closed() may drop the last owner
  authTimer_.cancel();
  refusalTimer_.cancel();
  holdTimer_.cancel();
  closeSessions();
  transport_->cancel();
  if (auto host = host_.lock()) host->closed(self);
}

void ClientConnection::abandon() {
  isClosed_ = true;
  authTimer_.cancel();
  refusalTimer_.cancel();
  holdTimer_.cancel();
  closeSessions();
  transport_->cancel();
}

}  // namespace vorlane
