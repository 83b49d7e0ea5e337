#pragma once

#include <memory>

#include "platform/linux/display/display_system.hpp"

namespace vorlane::platform {

// No display system: input goes nowhere, capture finds no display, both permissions are
// missing and display sleep cannot be held off.
std::shared_ptr<DisplaySystem> makeNoDisplaySystem();

}  // namespace vorlane::platform
