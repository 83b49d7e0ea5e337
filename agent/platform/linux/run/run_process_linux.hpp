#pragma once

// Commands of the run service as Linux processes: each in a session and process group of its
// own, on three pipes or on a pseudo-terminal of its own, read and written on the server queue
// and reaped through a pidfd.

#include <chrono>

#include "run/run_process.hpp"

namespace vorlane::platform {

// How long a hung-up run may take before SIGKILL.
inline constexpr std::chrono::milliseconds runHangupGrace{2000};

RunProcessFactory runProcessLinuxFactory(std::chrono::milliseconds hangupGrace = runHangupGrace);

}  // namespace vorlane::platform
