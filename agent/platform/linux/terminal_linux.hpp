#pragma once

#include <memory>

#include "terminal/terminal_session.hpp"

namespace vorlane::platform {

// A terminal session whose shells run on real pseudo-terminals of this machine.
std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue);

}  // namespace vorlane::platform
