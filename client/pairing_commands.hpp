#pragma once

// `vorlane pair`, `list` and `forget`: the saved pairings.

#include <optional>
#include <string>

#include "pairing_store.hpp"

namespace vorlane::cli {

// LINK "-" reads the link from stdin, keeping its token out of the process list.
int runPair(const PairingStore& store, const std::string& link,
            const std::optional<std::string>& name);
int runList(const PairingStore& store);
int runForget(const PairingStore& store, const std::string& name);

}  // namespace vorlane::cli
