#include "run_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "exit_codes.hpp"
#include "local_terminal.hpp"
#include "printable.hpp"
#include "session_ending.hpp"
#include "session_runner.hpp"
#include "stdin_reader.hpp"
#include "vorlane/features.hpp"
#include "vorlane/run_protocol.hpp"

namespace vorlane::cli {

namespace {

// This client runs one command per connection.
constexpr std::uint32_t runId = 1;
// Input waits while this much is queued for the agent, so a fast pipe cannot outrun it.
constexpr std::size_t inputBacklog = 1 << 20;

// Leaving closes the connection, and the agent hangs the command up.
struct Running : SessionEnding {
  Running(AgentSession& session, Log& log) : SessionEnding(session), log(log) {}
  Log& log;
  std::exception_ptr sideFailure;

  void send(const run::ClientMessage& message) { session.sendText(run::encode(message)); }
};

asio::awaitable<void> forwardInput(std::shared_ptr<Running> shared) {
  Running& r = *shared;
  StdinReader input(co_await asio::this_coro::executor);
  for (;;) {
    std::string_view chunk = co_await input.next();
    if (chunk.empty()) break;
    r.session.sendFrame(run::encodeFrame(run::stdinChannel, runId, asBytes(chunk)));
    co_await r.session.drained(inputBacklog);
  }
  r.log("end of input");
  r.send(run::StdinClose{runId});
}

asio::awaitable<void> followWindowSize(std::shared_ptr<Running> shared, WindowSize size) {
  Running& r = *shared;
  co_await followWindowSize(size, [&r](WindowSize now) {
    r.send(run::Resize{runId, now.cols, now.rows});
  });
}

// ^C goes to the command, as ssh forwards it; a hang-up or SIGTERM of this client ends the
// connection, and with it the command.
asio::awaitable<void> handleSignals(std::shared_ptr<Running> shared) {
  Running& r = *shared;
  asio::signal_set signals(co_await asio::this_coro::executor, SIGINT, SIGTERM, SIGHUP);
  for (;;) {
    int number = co_await signals.async_wait(asio::use_awaitable);
    if (number == SIGINT) {
      r.log("^C: SIGINT to the command");
      r.send(run::Signal{runId, SIGINT});
      continue;
    }
    co_await r.leave(128 + number);
    co_return;
  }
}

void spawn(const std::shared_ptr<Running>& r, asio::awaitable<void> work,
           const asio::any_io_executor& executor) {
  asio::co_spawn(executor, std::move(work), [r](std::exception_ptr error) {
    if (error && !r->sideFailure) r->sideFailure = error;
  });
}

// The command's output to ours until it ends (or we leave): its status.
asio::awaitable<int> relay(Running& r) {
  for (;;) {
    Incoming in;
    try {
      in = co_await r.session.next();
    } catch (const ClientError&) {
      if (r.leaving) co_return r.leaveStatus;
      if (r.sideFailure) std::rethrow_exception(r.sideFailure);
      throw;
    }
    if (!in.binary.empty()) {
      auto frame = run::decodeFrame(in.binary);
      if (!frame || frame->id != runId) continue;
      if (frame->channel == run::stderrChannel) {
        writeFully(STDERR_FILENO, frame->data.data(), frame->data.size());
      } else if (!writeFully(STDOUT_FILENO, frame->data.data(), frame->data.size())) {
        // Nobody reads our output any more: end as a writer would on SIGPIPE.
        co_await r.leave(128 + SIGPIPE);
        co_return r.leaveStatus;
      }
      continue;
    }
    if (in.message) {
      if (auto* error = std::get_if<server::Error>(&in.message->value)) failWith(*error);
      continue;
    }
    if (in.text.empty()) continue;
    auto message = run::decodeServer(
        ByteView(reinterpret_cast<const std::uint8_t*>(in.text.data()), in.text.size()));
    if (!message) continue;
    if (auto* exit = std::get_if<run::Exit>(&*message); exit && exit->id == runId) {
      if (exit->signal) {
        r.log("the command was killed by signal " + std::to_string(*exit->signal));
        co_return 128 + static_cast<int>(std::clamp<std::int64_t>(*exit->signal, 0, 127));
      }
      std::int64_t status = exit->status.value_or(255);
      r.log("the command exited with status " + std::to_string(status));
      co_return status >= 0 && status <= 255 ? static_cast<int>(status) : 255;
    }
    if (auto* error = std::get_if<run::Error>(&*message); error && error->id == runId) {
      // As a shell reports a command it cannot run.
      std::cerr << "vorlane: " << printable(error->message) << "\n";
      co_return 127;
    }
  }
}

}  // namespace

int runApart(const Endpoint& endpoint, Log& log, const RunRequest& request) {
  LocalTerminal terminal;
  const bool withTerminal =
      request.terminal.value_or(terminal.interactive() && isatty(STDOUT_FILENO) == 1);
  auto body = [&](AgentSession& session) -> asio::awaitable<int> {
    // Without both, the command would have to go through the interactive shell, or take the
    // interactive client's place: neither is what a script may do.
    if (!session.granted(run::feature) || !session.granted(companionFeature))
      throw ClientError(ExitCode::runNotOffered,
                        session.address() +
                            " cannot run commands apart from its interactive shell (an older "
                            "agent); nothing was run");
    auto executor = co_await asio::this_coro::executor;
    auto r = std::make_shared<Running>(session, log);
    session.clearDeadline();
    run::Start start;
    start.id = runId;
    start.argv = request.argv;
    WindowSize size = LocalTerminal::size();
    if (withTerminal) {
      start.pty = true;
      start.cols = size.cols;
      start.rows = size.rows;
      if (const char* term = std::getenv("TERM"); term && *term)
        start.env.push_back(std::string("TERM=") + term);
    }
    r->send(start);
    log(std::string("run_start ") + printable(request.argv.front()) +
        (withTerminal ? " on a pseudo-terminal" : " on pipes"));
    if (withTerminal && terminal.interactive()) {
      terminal.enterRaw();
      log.setRawTerminal(true);
      spawn(r, followWindowSize(r, size), executor);
    }
    spawn(r, forwardInput(r), executor);
    spawn(r, handleSignals(r), executor);
    spawn(r, watchLink(r, log, linkWait()), executor);
    co_return co_await relay(*r);
  };
  int status = 0;
  try {
    status = runSession(
        endpoint, log, body,
        std::vector<std::string>{std::string(companionFeature), std::string(run::feature)});
  } catch (...) {
    terminal.restore();
    log.setRawTerminal(false);
    throw;
  }
  terminal.restore();
  log.setRawTerminal(false);
  return status;
}

}  // namespace vorlane::cli
