#pragma once

#include <cstdint>

namespace vorlane {

// Runs the agent without a UI until SIGINT or SIGTERM; then tears it down and returns 0.
int runHeadless(std::uint16_t port);

}  // namespace vorlane
