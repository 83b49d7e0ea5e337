#pragma once

// Pieces that a long session's tasks share: ending the session from our side with a status,
// and following the local terminal's size.

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "agent_session.hpp"
#include "local_terminal.hpp"

namespace vorlane::cli {

// The first reason to leave wins. Closing ends the read of the session's main loop, which then
// returns `leaveStatus`.
struct SessionEnding {
  explicit SessionEnding(AgentSession& session) : session(session) {}
  AgentSession& session;
  bool leaving = false;
  int leaveStatus = 0;

  asio::awaitable<void> leave(int status);
};

// Calls `changed` with each new size of the local terminal, from `size` on, for as long as
// it runs; SIGWINCH says when to look.
asio::awaitable<void> followWindowSize(WindowSize size, std::function<void(WindowSize)> changed);

}  // namespace vorlane::cli
