#pragma once

// `vorlane wake NAME|LINK`: sends the magic packet to the broadcast address of each network
// that a host of the pairing with a known hardware address is on, then waits up to a minute
// for the agent to answer, showing how long it has waited.

#include <chrono>
#include <string>

#include "log.hpp"
#include "pairing_store.hpp"
#include "target.hpp"

namespace vorlane::cli {

inline constexpr std::chrono::seconds wakeWait{60};

// 0 once the agent has answered. Throws ClientError: badTarget (no such pairing, or one without
// hardware addresses), noHost (no such host on this computer's networks), localFailure (the
// packet could not be sent), timedOut (no answer within wakeWait), or what the agent's answer
// means (a wrong token).
int runWake(const PairingStore& store, const std::string& target, const TokenSources& sources,
            const Log& log);

}  // namespace vorlane::cli
