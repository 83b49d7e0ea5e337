#include "app/run_agent.hpp"

#include <cstdlib>

#include "app/composition.hpp"
#include "app/headless_runner.hpp"
#include "app/single_instance.hpp"
#include "app/ui_runner.hpp"

namespace vorlane {

int runAgent(const CommandLine& options, int argc, char** argv) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  SingleInstance::Claim claim;
  if (runtimeDir && *runtimeDir) {
    claim = SingleInstance::claim(runtimeDir);
  } else {
    logLine("Vorlane: XDG_RUNTIME_DIR is not set; not checking for another running agent");
  }
  if (claim.anotherRunning) {
    if (options.headless) {
      logLine("Vorlane: already running");
      return 1;
    }
    switch (SingleInstance::askToShow(runtimeDir)) {
      case SingleInstance::Answer::shown:
        logLine("Vorlane: already running; showing its window");
        break;
      case SingleInstance::Answer::noWindow:
        logLine("Vorlane: already running, headless (no window to show)");
        break;
      case SingleInstance::Answer::noAnswer:
        logLine("Vorlane: already running");
        break;
    }
    return 0;
  }

  if (!options.headless) {
    if (auto problem = trayWindowProblem()) {
      logLine("Vorlane: " + *problem + "; running headless");
    } else {
      return runTrayWindow(options.port, argc, argv, claim.instance.get());
    }
  }
  if (claim.instance) claim.instance->serve(nullptr);
  return runHeadless(options.port);
}

}  // namespace vorlane
