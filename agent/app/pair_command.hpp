#pragma once

#include <cstdint>

namespace vorlane {

// Prints the pairing link for the stored token (made and stored if there is none yet), the
// first six addresses, `port` and the computer's name, then the same link as a QR code, and
// under it the browser link (first address, port, token) with its own code; `browserOnly`
// prints the browser one alone.
// 0 on success; 1 when the token cannot be stored or there is no address a phone could use.
int runPair(std::uint16_t port, bool browserOnly = false);

}  // namespace vorlane
