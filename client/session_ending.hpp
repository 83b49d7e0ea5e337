#pragma once

// Pieces that a long session's tasks share: ending the session from our side with a status,
// and following the local terminal's size.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include "agent_session.hpp"
#include "local_terminal.hpp"
#include "log.hpp"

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

// How long a quiet agent may be before it gets a ping: VORLANE_LINK_WAIT seconds, 15 unless
// set; it lengthens the wait for a slow network, or shortens it.
std::chrono::steady_clock::duration linkWait();

// Pings a quiet agent and leaves with connectionLost once nothing sent is taken for a whole
// `wait` after the ping (see LinkWatch). Holds `ending` for as long as it runs.
asio::awaitable<void> watchLink(std::shared_ptr<SessionEnding> ending, const Log& log,
                                std::chrono::steady_clock::duration wait);

// Calls `changed` with each new size of the local terminal, from `size` on, for as long as
// it runs; SIGWINCH says when to look.
asio::awaitable<void> followWindowSize(WindowSize size, std::function<void(WindowSize)> changed);

}  // namespace vorlane::cli
