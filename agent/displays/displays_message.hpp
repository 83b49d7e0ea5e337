#pragma once

// The "displays" message of the extension of the same name, as the agent writes it.

#include "screen/capture_service.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

// Compact JSON, members sorted by key, absent values (a size the system does not say) left out.
Bytes encodeDisplaysMessage(const DisplayList& list);

}  // namespace vorlane
