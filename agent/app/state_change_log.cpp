#include "app/state_change_log.hpp"

#include <cstdio>
#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"

namespace vorlane {
namespace {

// One line per change of the listener or the client; never the token.
class ChangeLogger {
 public:
  void serverStatus(const ServerStatus& status, std::uint16_t port) {
    if (status == lastStatus_) return;
    bool recovered = lastStatus_.kind == ServerStatus::Kind::failed;
    lastStatus_ = status;
    switch (status.kind) {
      case ServerStatus::Kind::starting:
        break;
      case ServerStatus::Kind::listening:
        logLine(std::string(texts::listeningOnPort) + std::to_string(status.port) +
                std::string(recovered ? texts::listeningAgain : ""));
        break;
      case ServerStatus::Kind::failed:
        // The port is named, since the usual cause is another program (or agent) on it.
        logLine(std::string(texts::cannotListenOnPort) + std::to_string(port) + ": " +
                status.message + retrying(status) + std::string(texts::portOptionPicksAnother));
        break;
    }
  }
  // Said once: every rebuild that fails again reports the same status.
  static std::string retrying(const ServerStatus& status) {
    if (status.retryEvery.count() <= 0) return "";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", status.retryEvery.count() / 1000.0);
    return std::string(texts::retryingEvery) + seconds;
  }
  void client(const std::optional<std::string>& name) {
    if (name == lastClient_) return;
    if (name)
      logLine(std::string(texts::clientConnected) + *name);
    else
      logLine(std::string(texts::clientGone) + *lastClient_);
    lastClient_ = name;
  }

 private:
  ServerStatus lastStatus_;
  std::optional<std::string> lastClient_;
};

}  // namespace

void logStateChanges(const std::shared_ptr<AgentState>& state) {
  auto logger = std::make_shared<ChangeLogger>();
  std::weak_ptr<AgentState> weak = state;
  state->addObserver([logger, weak](AgentState::Property property) {
    auto self = weak.lock();
    if (!self) return;
    if (property == AgentState::Property::serverStatus)
      logger->serverStatus(self->serverStatus(), self->port());
    if (property == AgentState::Property::connectedClient) logger->client(self->connectedClient());
  });
}

}  // namespace vorlane
