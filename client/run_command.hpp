#pragma once

// `vorlane run`, and `connect` fed from a pipe: one command on the agent's computer as a
// process of its own, apart from the interactive shell, like `ssh host cmd`.

#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "target.hpp"

namespace vorlane::cli {

struct RunRequest {
  std::vector<std::string> argv;
  // A pseudo-terminal for the command; absent: one when stdin and stdout are terminals.
  std::optional<bool> terminal;
};

// stdin, stdout and stderr pass through; ^C sends SIGINT to the command. The command's exit
// status, or 128+N after signal N (of the command, or of this client). Throws ClientError:
// runNotOffered where the agent cannot run commands apart from its shell (nothing is typed
// into that shell then), and the session's own failures.
int runApart(const Endpoint& endpoint, Log& log, const RunRequest& request);

}  // namespace vorlane::cli
