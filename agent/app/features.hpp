#pragma once

// The server's features on this machine, and the one-function factories behind them.

#include <memory>

#include "platform/linux/display/display_system.hpp"
#include "server/server_features.hpp"
#include "server/tls_server_context.hpp"
#include "state/permissions.hpp"
#include "terminal/terminal_session.hpp"

namespace vorlane {

// Pty shells, the input and capture of `display`, the screen permission from `permissions`,
// keep-awake, the browser page on the WebSocket port and the computer's name. With `tls`, the
// port also serves TLS with its certificate.
ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions,
                                  std::shared_ptr<platform::DisplaySystem> display,
                                  std::shared_ptr<TlsServerContext> tls = {});

// A terminal session whose shells run on real pseudo-terminals of this machine.
std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue);

}  // namespace vorlane
