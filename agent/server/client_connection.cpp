#include "server/client_connection.hpp"

#include <utility>

#include "screen/screen_streamer.hpp"
#include "server/agent_server_impl.hpp"
#include "server/constant_time_equals.hpp"
#include "terminal/terminal_session.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane {

ClientConnection::ClientConnection(std::shared_ptr<MessageTransport> transport,
                                   const std::shared_ptr<AgentServerImpl>& server)
    : transport_(std::move(transport)),
      server_(server),
      queue_(server->queue()),
      authTimer_(queue_),
      refusalTimer_(queue_) {}

ClientConnection::~ClientConnection() {
  stopScreen();
}

void ClientConnection::start() {
  std::weak_ptr<ClientConnection> weak = weak_from_this();
  transport_->start([weak] {
    if (auto self = weak.lock()) self->close();
  });
  receive();
  auto server = server_.lock();
  if (!server) return;
  authTimer_.expires_after(server->timings().authTimeout);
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
  auto server = server_.lock();
  TerminalSession* terminal = server ? server->terminal() : nullptr;
  if (!terminal || !server->isActive(*this) || !terminal->inputBacklogged()) return false;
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

void ClientConnection::authenticate(const ClientMessage& message, AgentServerImpl& server) {
  const auto* auth = std::get_if<client::Auth>(&message.value);
  if (!auth || !constantTimeEquals(auth->token, server.token())) {
    refuse();
    return;
  }
  isAuthenticated_ = true;
  name_ = auth->clientName.empty() ? "iPhone" : auth->clientName;
  server.authenticated(shared_from_this());
  sendMessage(server::AuthOK{server.computerName(), std::string(VorlaneProtocol::version)});
  sendMessage(server.status());
}

void ClientConnection::refuse() {
  sendMessage(server::AuthFailed{"Wrong token"});
  // Every refusal asks for a close one second later; the first of them is the one that counts,
  // and it happens even if the client authenticates within that second.
  if (refusalArmed_) return;
  auto server = server_.lock();
  if (!server) return;
  refusalArmed_ = true;
  refusalTimer_.expires_after(server->timings().wrongTokenClose);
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
  stopScreen();
  transport_->cancel();
  if (auto server = server_.lock()) server->closed(self);
}

void ClientConnection::abandon() {
  isClosed_ = true;
  authTimer_.cancel();
  refusalTimer_.cancel();
  stopScreen();
  transport_->cancel();
}

void ClientConnection::stopScreen() {
  if (!screen_) return;
  screen_->onFrame = nullptr;
  screen_->onError = nullptr;
  screen_->onSize = nullptr;
  screen_->stop();
}

}  // namespace vorlane
