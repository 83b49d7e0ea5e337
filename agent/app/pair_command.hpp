#pragma once

#include "app/command_line.hpp"

namespace vorlane {

// Prints the pairing link, the first six addresses, the port and the computer's name, then the
// same link as a QR code, and under it the browser link (first address, port, token) with its
// own code; `browserOnly` prints the browser one alone.
// The running agent gives the port and the token: its stores may have changed since it read
// them. Where none runs, the link has the stored token (made and stored if there is none yet)
// and the given port, for an agent started later.
// 0 with a link printed, from the running agent or for one started later (stderr says which);
// 1 when no link can be made (a token that cannot be stored while no agent runs, no address a
// phone could use, an agent that does not answer).
int runPair(const CommandLine& options);

}  // namespace vorlane
