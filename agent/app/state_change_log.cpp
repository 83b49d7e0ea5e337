#include "app/state_change_log.hpp"

#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"

namespace vorlane {
namespace {

// One line per change of the listener or the client; never the token.
class ChangeLogger {
 public:
  void serverStatus(const ServerStatus& status) {
    if (status == lastStatus_) return;
    lastStatus_ = status;
    switch (status.kind) {
      case ServerStatus::Kind::starting:
        break;
      case ServerStatus::Kind::listening:
        logLine(std::string(texts::listeningOnPort) + std::to_string(status.port));
        break;
      case ServerStatus::Kind::failed:
        logLine(std::string(texts::listenerFailed) + status.message);
        break;
    }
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
    if (property == AgentState::Property::serverStatus) logger->serverStatus(self->serverStatus());
    if (property == AgentState::Property::connectedClient) logger->client(self->connectedClient());
  });
}

}  // namespace vorlane
