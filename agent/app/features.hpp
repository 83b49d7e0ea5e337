#pragma once

// The server's features on this machine, and the one-function factories behind them.

#include <memory>

#include "input/input_injector.hpp"
#include "screen/screen_streamer.hpp"
#include "server/server_features.hpp"
#include "state/permissions.hpp"
#include "terminal/terminal_session.hpp"

namespace vorlane {

// Pty shells, the display's input and capture (where the agent was built with X11), the screen
// permission from `permissions`, keep-awake, the browser page on the WebSocket port and the
// computer's name.
ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions);

// A terminal session whose shells run on real pseudo-terminals of this machine.
std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue);
// An injector that posts to $DISPLAY; without a display (or X11) its events are dropped.
std::shared_ptr<InputInjector> makeInputInjector();
// A streamer of the main display of $DISPLAY; without X11 every start fails "No display found".
std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue);

}  // namespace vorlane
