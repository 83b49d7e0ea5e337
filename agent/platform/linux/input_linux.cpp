#include "platform/linux/input_linux.hpp"

namespace vorlane::platform {

std::shared_ptr<InputInjector> makeInputInjector() {
  return std::make_shared<InputInjector>();
}

}  // namespace vorlane::platform
