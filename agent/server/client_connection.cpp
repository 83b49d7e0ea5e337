#include "server/client_connection.hpp"

#include <optional>
#include <utility>

#include "server/client_dispatch.hpp"
#include "server/connection_host.hpp"
#include "server/constant_time_equals.hpp"
#include "terminal/terminal_session.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane {

ClientConnection::ClientConnection(std::shared_ptr<MessageTransport> transport,
                                   const std::shared_ptr<ConnectionHost>& host,
                                   boost::asio::ip::address peer)
    : transport_(std::move(transport)),
      host_(host),
      peer_(std::move(peer)),
      queue_(host->queue()),
      authTimer_(queue_),
      refusalTimer_(queue_) {}

ClientConnection::~ClientConnection() = default;

int ClientConnection::framesInFlight() const {
  return dispatch_ ? dispatch_->framesInFlight() : 0;
}

void ClientConnection::start() {
  startedAt_ = std::chrono::steady_clock::now();
  std::weak_ptr<ClientConnection> weak = weak_from_this();
  transport_->start([weak] {
    if (auto self = weak.lock()) self->close();
  });
  receive();
  auto host = host_.lock();
  if (!host) return;
  authTimer_.expires_after(host->timings().authTimeout);
  authTimer_.async_wait([weak](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->isClosed_ || self->isAuthenticated_) return;
    self->sendMessage(server::AuthFailed{"Timed out"});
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
        switch (message.kind) {
          case MessageKind::text:
            self->handleText(message.data);
            break;
          case MessageKind::binary:
            self->handleBinary(message.data);
            if (self->holdBackForTerminal()) return;
            break;
          case MessageKind::close:
            self->close();
            return;
        }
        self->receive();
      });
}

bool ClientConnection::holdBackForTerminal() {
  auto host = host_.lock();
  TerminalSession* terminal = host ? host->terminal() : nullptr;
  if (!terminal || !host->isActive(*this) || !terminal->inputBacklogged()) return false;
  // The next message is read once the shell has taken its input: until then the client's
  // further input waits in the socket and TCP holds the sender back.
  terminal->whenInputDrained([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->receive();
  });
  return true;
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

void ClientConnection::sendBinary(Bytes frame) {
  send(std::move(frame), MessageKind::binary, {});
}

void ClientConnection::sendTerminalOutput(ByteView bytes) {
  if (!isClosed_) transport_->sendJoinable(static_cast<std::uint8_t>(Channel::ptyOutput), bytes);
}

void ClientConnection::sendMessage(const ServerMessage& message) {
  send(message.encoded(), MessageKind::text, {});
}

void ClientConnection::handleText(ByteView bytes) {
  auto host = host_.lock();
  if (!host) return;
  auto decoded = [&]() -> std::optional<ClientMessage> {
    try {
      return ClientMessage::decode(bytes);
    } catch (const DecodeError& e) {
      sendMessage(server::Error{std::string("Bad message: ") + e.what()});
      return std::nullopt;
    }
  }();
  if (!decoded) return;
  if (!isAuthenticated_) {
    authenticate(*decoded, *host);
    return;
  }
  // A displaced client is heard no more between its displacement and its close.
  if (!host->isActive(*this) || !dispatch_) return;
  dispatch_->handleMessage(*decoded, *host);
}

void ClientConnection::handleBinary(ByteView bytes) {
  // A pending connection's binary messages are not a failed authentication: just ignored.
  if (!isAuthenticated_ || !dispatch_) return;
  auto host = host_.lock();
  if (!host || !host->isActive(*this)) return;
  dispatch_->handleBinary(bytes, *host);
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
  dispatch_ = std::make_shared<ClientDispatch>(
      queue_, [weak = weak_from_this()](Bytes data, MessageKind kind, std::function<void()> sent) {
        if (auto self = weak.lock()) self->send(std::move(data), kind, std::move(sent));
      });
  host.authenticated(shared_from_this());
  sendMessage(server::AuthOK{host.computerName(), std::string(VorlaneProtocol::version)});
  sendMessage(host.status());
}

void ClientConnection::refuse() {
  sendMessage(server::AuthFailed{"Wrong token"});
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

void ClientConnection::close() {
  if (isClosed_) return;
  isClosed_ = true;
  auto self = shared_from_this();  // the server's closed() may drop the last owner
  authTimer_.cancel();
  refusalTimer_.cancel();
  if (dispatch_) dispatch_->stopScreen();
  transport_->cancel();
  if (auto host = host_.lock()) host->closed(self);
}

void ClientConnection::abandon() {
  isClosed_ = true;
  authTimer_.cancel();
  refusalTimer_.cancel();
  if (dispatch_) dispatch_->stopScreen();
  transport_->cancel();
}

}  // namespace vorlane
