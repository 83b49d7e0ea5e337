#pragma once

#include <memory>

#include "input/input_injector.hpp"

namespace vorlane::platform {

// An injector that posts through XTest on $DISPLAY; without a display its events are dropped.
std::shared_ptr<InputInjector> makeInputInjector();

}  // namespace vorlane::platform
