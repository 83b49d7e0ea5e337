#include "session_runner.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <exception>

namespace vorlane::cli {

std::string clientName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "vorlane";
  return std::string("vorlane on ") + host;
}

int runSession(const Endpoint& endpoint, const Log& log, SessionBody body,
               std::optional<std::vector<std::string>> features) {
  asio::io_context io;
  AgentSession session(io, log);
  std::exception_ptr failure;
  int result = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<int> {
        co_await session.open(endpoint, clientName(), std::move(features));
        session.expireAfter(AgentSession::answerTimeout);
        int status = co_await body(session);
        co_await session.close();
        co_return status;
      },
      [&](std::exception_ptr error, int status) {
        failure = error;
        result = status;
        io.stop();
      });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace vorlane::cli
