#include "server/client_dispatch.hpp"

#include <boost/asio/post.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "input/input_injector.hpp"
#include "screen/screen_streamer.hpp"
#include "server/connection_host.hpp"
#include "terminal/terminal_session.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane {

ClientDispatch::ClientDispatch(boost::asio::io_context& queue, Send send)
    : queue_(queue), send_(std::move(send)) {}

ClientDispatch::~ClientDispatch() {
  stopScreen();
}

void ClientDispatch::sendMessage(const ServerMessage& message) {
  send_(message.encoded(), MessageKind::text, {});
}

void ClientDispatch::handleMessage(const ClientMessage& message, ConnectionHost& host) {
  TerminalSession* terminal = host.terminal();
  InputInjector* input = host.input();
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
          startScreen(m.fps, m.maxWidth, m.quality, host);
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
          host.keepAwakeRequested(m.on);
        } else if constexpr (std::is_same_v<M, client::Ping>) {
          sendMessage(server::Pong{});
        } else {
          static_assert(!sizeof(M), "every client message needs a row");
        }
      },
      message.value);
}

void ClientDispatch::handleBinary(ByteView bytes, ConnectionHost& host) {
  auto frame = BinaryFrame::decode(bytes);
  if (!frame || frame->channel != Channel::ptyInput) return;
  if (auto* terminal = host.terminal()) terminal->write(frame->payload);
}

void ClientDispatch::startScreen(std::int64_t fps, std::int64_t maxWidth, double quality,
                                 ConnectionHost& host) {
  if (!host.screenCaptureAllowed()) {
    sendMessage(server::Error{"Screen Recording permission is not granted on the Mac."});
    return;
  }
  if (!screen_) screen_ = host.makeStreamer();
  if (!screen_) return;
  std::weak_ptr<ClientDispatch> weak = weak_from_this();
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

void ClientDispatch::sendFrame(Bytes jpeg) {
  // A slow peer gets fewer frames rather than a growing queue.
  if (framesInFlight_ >= maxFramesInFlight) return;
  ++framesInFlight_;
  send_(BinaryFrame::encode(Channel::screenFrame, jpeg), MessageKind::binary,
        [weak = weak_from_this(), &queue = queue_] {
          // Counted in a turn of its own, after the completion's turn has ended.
          boost::asio::post(queue, [weak] {
            if (auto self = weak.lock()) --self->framesInFlight_;
          });
        });
}

void ClientDispatch::stopScreen() {
  if (!screen_) return;
  screen_->onFrame = nullptr;
  screen_->onError = nullptr;
  screen_->onSize = nullptr;
  screen_->stop();
}

}  // namespace vorlane
