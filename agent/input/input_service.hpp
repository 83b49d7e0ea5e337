#pragma once

// Pointer and keys as a feature of the server: the active client's pointer, scroll, text and
// key messages go to the one injector, in the order they arrive.

#include <functional>
#include <memory>

#include "input/input_injector.hpp"
#include "server/feature_service.hpp"

namespace vorlane {

class InputService final : public FeatureService {
 public:
  // The injector is made once, with the service.
  static ServiceFactory factory(std::function<std::shared_ptr<InputInjector>()> makeInjector);

  explicit InputService(std::shared_ptr<InputInjector> injector);

  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  const std::shared_ptr<InputInjector> injector_;
};

}  // namespace vorlane
