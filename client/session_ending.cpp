#include "session_ending.hpp"

#include <signal.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorlane::cli {

asio::awaitable<void> SessionEnding::leave(int status) {
  if (leaving) co_return;
  leaving = true;
  leaveStatus = status;
  co_await session.close();
}

asio::awaitable<void> followWindowSize(WindowSize size, std::function<void(WindowSize)> changed) {
  asio::signal_set changes(co_await asio::this_coro::executor, SIGWINCH);
  // The first pass catches a change made before the signal was being watched.
  for (bool first = true;; first = false) {
    if (!first) co_await changes.async_wait(asio::use_awaitable);
    WindowSize now = LocalTerminal::size();
    if (now == size) continue;
    size = now;
    changed(size);
  }
}

}  // namespace vorlane::cli
