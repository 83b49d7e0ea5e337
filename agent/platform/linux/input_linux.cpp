#include "platform/linux/input_linux.hpp"

#include "platform/linux/x11_event_service.hpp"

namespace vorlane::platform {

std::shared_ptr<InputInjector> makeInputInjector() {
  // Without a display the injector posts nowhere.
  return std::make_shared<InputInjector>(X11EventService::shared());
}

}  // namespace vorlane::platform
