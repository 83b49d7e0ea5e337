#include "platform/linux/notify/freedesktop_notifier_linux.hpp"

namespace vorlane::platform {

// Built without sd-bus: no notices.
std::unique_ptr<DesktopNotifier> makeFreedesktopNotifier(std::function<void(std::string_view)>) {
  return nullptr;
}

}  // namespace vorlane::platform
