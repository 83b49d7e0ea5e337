#include "input/input_service.hpp"

#include <utility>

#include "server/message_router.hpp"

namespace vorlane {
namespace {

// The injector is the service's; a connection keeps nothing of its own.
class InputClient final : public ServiceSession {
 public:
  explicit InputClient(std::shared_ptr<InputInjector> injector) : injector_(std::move(injector)) {}

  void registerRoutes(MessageRouter& router) {
    InputInjector& in = *injector_;
    router.on<client::MouseMove>([&in](const auto& m) { in.move(m.dx, m.dy); });
    router.on<client::MouseMoveTo>([&in](const auto& m) { in.moveTo(m.x, m.y); });
    router.on<client::MouseButtonEvent>([&in](const auto& m) { in.button(m.button, m.down); });
    router.on<client::Click>([&in](const auto& m) { in.click(m.button, m.count); });
    router.on<client::Scroll>([&in](const auto& m) { in.scroll(m.dx, m.dy); });
    router.on<client::Text>([&in](const auto& m) { in.type(m.text); });
    router.on<client::Key>([&in](const auto& m) { in.pressKey(m.key, m.modifiers); });
    router.on<client::CharKey>(
        [&in](const auto& m) { in.pressCharacter(m.character, m.modifiers); });
  }

 private:
  const std::shared_ptr<InputInjector> injector_;
};

}  // namespace

ServiceFactory InputService::factory(std::function<std::shared_ptr<InputInjector>()> makeInjector) {
  return [makeInjector = std::move(makeInjector)](const ServiceContext&) {
    return std::make_shared<InputService>(makeInjector());
  };
}

InputService::InputService(std::shared_ptr<InputInjector> injector)
    : injector_(std::move(injector)) {}

std::shared_ptr<ServiceSession> InputService::open(ClientLink&, MessageRouter& router) {
  if (!injector_) return nullptr;
  auto client = std::make_shared<InputClient>(injector_);
  client->registerRoutes(router);
  return client;
}

}  // namespace vorlane
