// What a connection does with each message: the decode, the authentication gate, and the
// dispatch of the active client's messages to the features.

#include <boost/asio/post.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "input/input_injector.hpp"
#include "screen/screen_streamer.hpp"
#include "server/agent_server_impl.hpp"
#include "server/client_connection.hpp"
#include "terminal/terminal_session.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane {

void ClientConnection::handleText(ByteView bytes) {
  auto server = server_.lock();
  if (!server) return;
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
    authenticate(*decoded, *server);
    return;
  }
  // A displaced client is heard no more between its displacement and its close.
  if (!server->isActive(*this)) return;
  dispatch(*decoded, *server);
}

void ClientConnection::dispatch(const ClientMessage& message, AgentServerImpl& server) {
  TerminalSession* terminal = server.terminal();
  InputInjector* input = server.input();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, client::Auth>) {
          // Already authenticated: nothing changes.
        } else if constexpr (std::is_same_v<M, client::PtyOpen>) {
          if (terminal) terminal->attach(m.cols, m.rows);
        } else if constexpr (std::is_same_v<M, client::PtyResize>) {
          if (terminal) terminal->resize(m.cols, m.rows);
        } else if constexpr (std::is_same_v<M, client::PtyClose>) {
          if (terminal) terminal->close();
        } else if constexpr (std::is_same_v<M, client::ScreenStart>) {
          startScreen(m.fps, m.maxWidth, m.quality, server);
        } else if constexpr (std::is_same_v<M, client::ScreenStop>) {
          if (screen_) screen_->stop();
        } else if constexpr (std::is_same_v<M, client::MouseMove>) {
          if (input) input->move(m.dx, m.dy);
        } else if constexpr (std::is_same_v<M, client::MouseMoveTo>) {
          if (input) input->moveTo(m.x, m.y);
        } else if constexpr (std::is_same_v<M, client::MouseButtonEvent>) {
          if (input) input->button(m.button, m.down);
        } else if constexpr (std::is_same_v<M, client::Click>) {
          if (input) input->click(m.button, m.count);
        } else if constexpr (std::is_same_v<M, client::Scroll>) {
          if (input) input->scroll(m.dx, m.dy);
        } else if constexpr (std::is_same_v<M, client::Text>) {
          if (input) input->type(m.text);
        } else if constexpr (std::is_same_v<M, client::Key>) {
          if (input) input->pressKey(m.key, m.modifiers);
        } else if constexpr (std::is_same_v<M, client::CharKey>) {
          if (input) input->pressCharacter(m.character, m.modifiers);
        } else if constexpr (std::is_same_v<M, client::KeepAwake>) {
          // Applied on the main thread; the state answers every client with "status".
          server.keepAwakeRequested(m.on);
        } else if constexpr (std::is_same_v<M, client::Ping>) {
          sendMessage(server::Pong{});
        } else {
          static_assert(!sizeof(M), "every client message needs a row");
        }
      },
      message.value);
}

void ClientConnection::handleBinary(ByteView bytes) {
  // A pending connection's binary messages are not a failed authentication: just ignored.
  if (!isAuthenticated_) return;
  auto server = server_.lock();
  if (!server || !server->isActive(*this)) return;
  auto frame = BinaryFrame::decode(bytes);
  if (!frame || frame->channel != Channel::ptyInput) return;
  if (auto* terminal = server->terminal()) terminal->write(frame->payload);
}

void ClientConnection::startScreen(std::int64_t fps, std::int64_t maxWidth, double quality,
                                   AgentServerImpl& server) {
  if (!server.screenCaptureAllowed()) {
    sendMessage(server::Error{"Screen Recording permission is not granted on the Mac."});
    return;
  }
  if (!screen_) screen_ = server.makeStreamer();
  if (!screen_) return;
  std::weak_ptr<ClientConnection> weak = weak_from_this();
  screen_->onFrame = [weak](Bytes jpeg) {
    if (auto self = weak.lock()) self->sendFrame(std::move(jpeg));
  };
  screen_->onError = [weak](std::string message) {
    if (auto self = weak.lock()) self->sendMessage(server::Error{std::move(message)});
  };
  screen_->onSize = [weak](std::int64_t width, std::int64_t height) {
    if (auto self = weak.lock()) self->sendMessage(server::ScreenInfo{width, height});
  };
  screen_->start(fps, maxWidth, quality);
}

void ClientConnection::sendFrame(Bytes jpeg) {
  // A slow peer gets fewer frames rather than a growing queue.
  if (framesInFlight_ >= maxFramesInFlight) return;
  ++framesInFlight_;
  send(BinaryFrame::encode(Channel::screenFrame, jpeg), MessageKind::binary,
       [weak = weak_from_this(), &queue = queue_] {
         // Counted in a turn of its own, after the completion's turn has ended.
         boost::asio::post(queue, [weak] {
           if (auto self = weak.lock()) --self->framesInFlight_;
         });
       });
}

}  // namespace vorlane
