#pragma once

// `send`, `fetch` and `ls`: files to, from and on the agent's computer, through its "files"
// extension. Each asks to be a companion, so that it never displaces an interactive client.

#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "target.hpp"

namespace vorlane::cli {

// Uploads each of `files` into `folder` on the agent's computer (its user's download folder
// when absent), one after the other, and prints the path where each landed.
int runSend(const Endpoint& endpoint, const std::vector<std::string>& files,
            const std::optional<std::string>& folder, const Log& log);

// Downloads `remote` to `local`: a file (replaced when whole, never half-written), a folder to
// put it in under its own name, or "-" for stdout; the current folder when absent.
int runFetch(const Endpoint& endpoint, const std::string& remote,
             const std::optional<std::string>& local, const Log& log);

// Lists a folder on the agent's computer (its user's home when absent), one entry a line.
int runLs(const Endpoint& endpoint, const std::optional<std::string>& path, const Log& log);

}  // namespace vorlane::cli
