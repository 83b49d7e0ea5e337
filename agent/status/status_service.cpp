#include "status/status_service.hpp"

#include <utility>

#include "server/message_router.hpp"

namespace vorlane {

ServiceFactory StatusService::factory() {
  return
      [](const ServiceContext& context) { return std::make_shared<StatusService>(context.state); };
}

StatusService::StatusService(std::weak_ptr<ServerDelegate> state) : state_(std::move(state)) {}

std::shared_ptr<ServiceSession> StatusService::open(ClientLink& link, MessageRouter& router) {
  // Applied on the main thread; the state answers every client with "status".
  router.on<client::KeepAwake>([state = state_](const auto& m) {
    if (auto s = state.lock()) s->keepAwakeRequested(m.on);
  });
  router.on<client::Ping>([&link](const auto&) { link.sendMessage(server::Pong{}); });
  return std::make_shared<ServiceSession>();
}

}  // namespace vorlane
