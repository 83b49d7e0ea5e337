#pragma once

namespace vorlane {

// `vorlane-agent history`: the connections the agent has recorded, newest first, one a line
// (start, duration, encrypted or plain, address, client name). 0, also with none recorded.
int runHistory();

}  // namespace vorlane
