#pragma once

// Desktop notifications through org.freedesktop.Notifications on the user's session bus, the
// same for the tray window and a headless agent. Sent from a thread of its own, so a slow or
// missing service never holds the caller. Without a session bus a notice is dropped quietly;
// where the bus has no service that answers, it is dropped and that is logged once.

#include <functional>
#include <memory>
#include <string_view>

#include "notify/desktop_notifier.hpp"

namespace vorlane::platform {

std::unique_ptr<DesktopNotifier> makeFreedesktopNotifier(std::function<void(std::string_view)> log);

}  // namespace vorlane::platform
