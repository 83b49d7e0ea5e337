#pragma once

// `vorlane connect`: the agent's shell in the local terminal, or fed from a pipe.

#include "log.hpp"
#include "target.hpp"

namespace vorlane::cli {

// The remote shell's exit status (an unknown or out-of-range one as 255), or the client's own
// status for `~.` and for signals; throws ClientError.
int runConnect(const Endpoint& endpoint, Log& log);

}  // namespace vorlane::cli
