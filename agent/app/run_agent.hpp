#pragma once

#include "app/command_line.hpp"

namespace vorlane {

// `vorlane-agent [--headless]`: one agent per user; the tray window where a graphical session
// exists (and the build has one), headless otherwise. The process's exit status.
int runAgent(const CommandLine& options, int argc, char** argv);

}  // namespace vorlane
