#include "app/headless_runner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <string>

#include "app/agent.hpp"
#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/state_change_log.hpp"
#include "notify/connect_notices.hpp"
#include "platform/linux/notify/freedesktop_notifier_linux.hpp"

namespace vorlane {
int runHeadless(std::uint16_t port) {
  // A peer that goes away mid-write must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);

  boost::asio::io_context main;
  boost::asio::signal_set signals(main, SIGINT, SIGTERM);
  signals.async_wait([&main](boost::system::error_code error, int) {
    if (!error) main.stop();
  });

  {
    auto services = makeAgentServices(makeAsioMainQueue(main), port);
    auto settings = services.state.settings;
    Agent agent(std::move(services.state), std::move(services.server));
    logStateChanges(agent.state());
    ConnectNotices notices(agent.state(), settings, platform::makeFreedesktopNotifier(logLine));
    main.run();
  }  // the agent ends while `main` still exists
  logLine(texts::stopped);
  return 0;
}

}  // namespace vorlane
