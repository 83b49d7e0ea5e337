#pragma once

// The tray window behind the composition root; a build without the UI has a stand-in.

#include <cstdint>
#include <optional>
#include <string>

namespace vorlane {

class SingleInstance;

// Why the tray window cannot run here; no value when it can.
std::optional<std::string> trayWindowProblem();

// Runs the agent with its tray window until Quit or a signal. `instance` (may be null) then
// shows the window to later starts.
int runTrayWindow(std::uint16_t port, int argc, char** argv, SingleInstance* instance);

}  // namespace vorlane
