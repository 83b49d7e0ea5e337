#pragma once

// `vorlane clipboard TARGET [--set]`: prints the agent's computer's clipboard text, or sets it
// from stdin and returns once the agent has it. Returns the exit status or throws ClientError.

#include "log.hpp"
#include "target.hpp"

namespace vorlane::cli {

int runClipboardGet(const Endpoint& endpoint, const Log& log);
int runClipboardSet(const Endpoint& endpoint, const Log& log);

}  // namespace vorlane::cli
