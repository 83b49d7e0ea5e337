#include "session_ending.hpp"

#include <signal.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

#include "exit_codes.hpp"
#include "link_watch.hpp"

namespace vorlane::cli {

asio::awaitable<void> SessionEnding::leave(int status) {
  if (leaving) co_return;
  leaving = true;
  leaveStatus = status;
  co_await session.close();
}

std::chrono::steady_clock::duration linkWait() {
  using Clock = std::chrono::steady_clock;
  constexpr auto standard = std::chrono::seconds(15);
  const char* text = std::getenv("VORLANE_LINK_WAIT");
  if (!text) return standard;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds >= 0.1 && seconds <= 86400)) return standard;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A timer a tick, never one a message: output may come in tens of thousands of messages a
// second.
asio::awaitable<void> watchLink(std::shared_ptr<SessionEnding> ending, const Log& log,
                                std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  AgentSession& session = ending->session;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  LinkWatch watch(wait, Clock::now());
  auto checked = Clock::now();
  for (;;) {
    timer.expires_after(watch.tick());
    co_await timer.async_wait(asio::use_awaitable);
    // Since the last check, however late this timer fired on a busy machine.
    auto now = Clock::now();
    auto took = session.peerTookSomething(
        std::chrono::ceil<std::chrono::milliseconds>(now - checked) + std::chrono::milliseconds(1));
    checked = now;
    switch (watch.check(now, session.messagesReceived(), took)) {
      case LinkWatch::Step::wait:
        break;
      case LinkWatch::Step::ping:
        session.send(client::Ping{});
        break;
      case LinkWatch::Step::lost:
        log.always("the agent stopped answering");
        co_await ending->leave(toInt(ExitCode::connectionLost));
        co_return;
    }
  }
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
