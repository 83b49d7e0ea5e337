#include "app/headless_runner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/state_change_log.hpp"

namespace vorlane {
int runHeadless(std::uint16_t port) {
  // A peer that goes away mid-write must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);

  boost::asio::io_context main;
  boost::asio::signal_set signals(main, SIGINT, SIGTERM);
  signals.async_wait([&main](boost::system::error_code error, int) {
    if (!error) main.stop();
  });

  auto state = AgentState::create(makeAgentStateServices(makeAsioMainQueue(main), port));
  logStateChanges(state);

  main.run();

  // While `main` still exists: the server's thread is joined first, so the state ends here.
  state->shutdown();
  state.reset();
  logLine(texts::stopped);
  return 0;
}

}  // namespace vorlane
