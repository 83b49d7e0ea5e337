#include "app/headless_runner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/composition.hpp"

namespace vorlane {
namespace {

// One line per change of the listener or the client; never the token.
class ChangeLogger {
 public:
  void serverStatus(const ServerStatus& status) {
    if (status == lastStatus_) return;
    bool recovered = lastStatus_.kind == ServerStatus::Kind::failed;
    lastStatus_ = status;
    switch (status.kind) {
      case ServerStatus::Kind::starting:
        break;
      case ServerStatus::Kind::listening:
        logLine("Vorlane: listening on port " + std::to_string(status.port) +
                (recovered ? " again" : ""));
        break;
      case ServerStatus::Kind::failed:
        logLine("Vorlane: listener failed: " + status.message + retrying(status));
        break;
    }
  }
  // Said once: every rebuild that fails again reports the same status.
  static std::string retrying(const ServerStatus& status) {
    if (status.retryEvery.count() <= 0) return "";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", status.retryEvery.count() / 1000.0);
    return std::string("; retrying every ") + seconds + " s";
  }
  void client(const std::optional<std::string>& name) {
    if (name == lastClient_) return;
    if (name)
      logLine("Vorlane: client connected: " + *name);
    else
      logLine("Vorlane: client gone: " + *lastClient_);
    lastClient_ = name;
  }

 private:
  ServerStatus lastStatus_;
  std::optional<std::string> lastClient_;
};

}  // namespace

int runHeadless(std::uint16_t port) {
  // A peer that goes away mid-write must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);

  boost::asio::io_context main;
  boost::asio::signal_set signals(main, SIGINT, SIGTERM);
  signals.async_wait([&main](boost::system::error_code error, int) {
    if (!error) main.stop();
  });

  auto state = AgentState::create(makeAgentStateServices(makeAsioMainQueue(main), port));
  auto logger = std::make_shared<ChangeLogger>();
  std::weak_ptr<AgentState> weak = state;
  state->addObserver([logger, weak](AgentState::Property property) {
    auto self = weak.lock();
    if (!self) return;
    if (property == AgentState::Property::serverStatus) logger->serverStatus(self->serverStatus());
    if (property == AgentState::Property::connectedClient) logger->client(self->connectedClient());
  });

  main.run();

  // The state owns the server: dropping it closes the listener and joins the server queue.
  state.reset();
  logLine("Vorlane: stopped");
  return 0;
}

}  // namespace vorlane
