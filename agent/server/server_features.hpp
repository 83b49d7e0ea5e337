#pragma once

// The features and host queries the server is built from; the platform layer supplies the real
// ones, tests supply their own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "input/input_injector.hpp"
#include "screen/screen_streamer.hpp"
#include "server/http_handler.hpp"
#include "terminal/terminal_session.hpp"

namespace vorlane {

struct ServerFeatures {
  std::function<std::shared_ptr<TerminalSession>(boost::asio::io_context& queue)> makeTerminal;
  std::function<std::shared_ptr<InputInjector>()> makeInput;
  // One streamer per connection, made on first use.
  std::function<std::shared_ptr<ScreenStreamer>(boost::asio::io_context& queue)> makeStreamer;
  // May this process capture the screen? Never prompts.
  std::function<bool()> screenCaptureAllowed;
  // The computer's user-visible name for "auth_ok"; empty when the system gives none.
  std::function<std::string()> computerName;
  // What a connection's opening HTTP request gets (a page, a refusal, or the WebSocket
  // handshake); see http_handler.hpp. Empty: defaultHttpHandler().
  HttpHandler httpHandler;
  // One line for the agent's log, called on the server queue; never given the token. Empty:
  // the server logs nothing.
  std::function<void(std::string_view line)> log;
};

}  // namespace vorlane
