#include "connect_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "escape_filter.hpp"
#include "exit_codes.hpp"
#include "local_terminal.hpp"
#include "printable.hpp"
#include "run_command.hpp"
#include "session_ending.hpp"
#include "session_runner.hpp"
#include "stdin_reader.hpp"
#include "terminal_answers.hpp"

namespace vorlane::cli {

namespace {

using boost::system::error_code;

// Input waits while this much is queued for the agent, so a fast pipe cannot outrun it.
constexpr std::size_t inputBacklog = 1 << 20;
constexpr std::size_t outputBatch = 256 << 10;

struct Connection : SessionEnding {
  Connection(AgentSession& session, Log& log, bool interactive)
      : SessionEnding(session), log(log), interactive(interactive) {}
  Log& log;
  bool interactive;
  std::exception_ptr inputFailure;
  TerminalAnswerFilter answers;
};

// Reads keystrokes until the local terminal closes, through the ~ escapes.
asio::awaitable<void> forwardInput(std::shared_ptr<Connection> shared) {
  Connection& c = *shared;
  StdinReader input(co_await asio::this_coro::executor);
  EscapeFilter escapes;
  for (;;) {
    std::string_view chunk = co_await input.next();
    if (chunk.empty()) break;
    auto filtered = escapes.feed(c.answers.pass(chunk));
    if (!filtered.forward.empty())
      c.session.sendBinary(Channel::ptyInput, asBytes(filtered.forward));
    if (filtered.disconnect) {
      c.log("~. : disconnecting");
      co_await c.leave(toInt(ExitCode::disconnected));
      co_return;
    }
    co_await c.session.drained(inputBacklog);
  }
  c.log("the local terminal closed");
  co_await c.leave(toInt(ExitCode::disconnected));
}

asio::awaitable<void> followWindowSize(std::shared_ptr<Connection> shared, WindowSize size) {
  Connection& c = *shared;
  co_await followWindowSize(size, [&c](WindowSize now) {
    c.session.send(client::PtyResize{now.cols, now.rows});
    c.log("pty_resize " + std::to_string(now.cols) + "x" + std::to_string(now.rows));
  });
}

asio::awaitable<void> stopOnSignal(std::shared_ptr<Connection> shared) {
  Connection& c = *shared;
  asio::signal_set stops(co_await asio::this_coro::executor, SIGTERM, SIGHUP, SIGINT);
  int number = co_await stops.async_wait(asio::use_awaitable);
  co_await c.leave(128 + number);
}

// Side tasks of the session hold the connection state, which outlives the output loop.
void spawn(const std::shared_ptr<Connection>& c, const asio::any_io_executor& executor,
           asio::awaitable<void> work) {
  asio::co_spawn(executor, std::move(work), [c](std::exception_ptr error) {
    if (error && !c->inputFailure) c->inputFailure = error;
  });
}

int exitStatusOf(std::int64_t shellStatus) {
  return shellStatus >= 0 && shellStatus <= 255 ? static_cast<int>(shellStatus) : 255;
}

// Shell output to stdout until the shell ends or we leave.
asio::awaitable<int> relayOutput(Connection& c) {
  // Output that arrives in a burst goes out in one write: fewer wake-ups of whoever reads it.
  std::vector<std::uint8_t> pending;
  pending.reserve(outputBatch);
  for (;;) {
    if (!pending.empty() && (pending.size() >= outputBatch || !c.session.moreArrived())) {
      if (!writeFully(STDOUT_FILENO, pending.data(), pending.size())) {
        // Nobody reads our output any more (a closed pipe): end as a writer would on SIGPIPE.
        co_await c.leave(128 + SIGPIPE);
        co_return c.leaveStatus;
      }
      c.answers.outputWritten(asText(pending));
      pending.clear();
    }
    Incoming in;
    try {
      in = co_await c.session.next();
    } catch (const ClientError&) {
      writeFully(STDOUT_FILENO, pending.data(), pending.size());
      if (c.leaving) co_return c.leaveStatus;
      if (c.inputFailure) std::rethrow_exception(c.inputFailure);
      throw;
    }
    if (in.frame && in.frame->channel == Channel::ptyOutput) {
      pending.insert(pending.end(), in.frame->payload.begin(), in.frame->payload.end());
    } else if (in.message) {
      if (auto* exited = std::get_if<server::PtyExited>(&in.message->value)) {
        writeFully(STDOUT_FILENO, pending.data(), pending.size());
        c.log("the shell exited with status " + std::to_string(exited->status));
        co_return exitStatusOf(exited->status);
      }
      if (auto* error = std::get_if<server::Error>(&in.message->value)) {
        writeFully(STDOUT_FILENO, pending.data(), pending.size());
        pending.clear();
        if (error->message == protocol::texts::anotherDeviceConnected || !c.interactive)
          failWith(*error);
        c.log.always("the agent says: " + printable(error->message));
      }
    }
  }
}

}  // namespace

int runConnect(const Endpoint& endpoint, Log& log) {
  LocalTerminal terminal;
  bool interactive = terminal.interactive();
  // A script gets a shell of its own: the interactive one, its replay and its client are left
  // alone.
  if (!interactive) {
    log("input from a pipe: bash -s apart from the interactive shell");
    return runApart(endpoint, log, {{"bash", "-s"}, false});
  }
  int status = runSession(endpoint, log, [&](AgentSession& session) -> asio::awaitable<int> {
    auto executor = co_await asio::this_coro::executor;
    auto c = std::make_shared<Connection>(session, log, interactive);
    session.clearDeadline();
    WindowSize size = LocalTerminal::size();
    session.send(client::PtyOpen{size.cols, size.rows});
    log("pty_open " + std::to_string(size.cols) + "x" + std::to_string(size.rows) +
        (interactive ? "" : " (input from a pipe)"));
    if (interactive) {
      terminal.enterRaw();
      log.setRawTerminal(true);
      spawn(c, executor, followWindowSize(c, size));
    }
    spawn(c, executor, forwardInput(c));
    spawn(c, executor, stopOnSignal(c));
    spawn(c, executor, watchLink(c, c->log, linkWait()));
    co_return co_await relayOutput(*c);
  });
  terminal.restore();
  log.setRawTerminal(false);
  if (status == toInt(ExitCode::disconnected))
    log.always("disconnected; the shell keeps running on the agent");
  return status;
}

}  // namespace vorlane::cli
