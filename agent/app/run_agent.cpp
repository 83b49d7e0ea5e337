#include "app/run_agent.hpp"

#include <cstdlib>

#include "app/app_texts.hpp"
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
    logLine(texts::noRuntimeDir);
  }
  if (claim.anotherRunning) {
    if (options.headless) {
      logLine(texts::alreadyRunning);
      return 1;
    }
    switch (SingleInstance::askToShow(runtimeDir)) {
      case SingleInstance::Answer::shown:
        logLine(texts::alreadyRunningShown);
        break;
      case SingleInstance::Answer::noWindow:
        logLine(texts::alreadyRunningHeadless);
        break;
      case SingleInstance::Answer::noAnswer:
        logLine(texts::alreadyRunning);
        break;
    }
    return 0;
  }

  if (!options.headless) {
    if (auto problem = trayWindowProblem()) {
      logLine("Vorlane: " + *problem + std::string(texts::runningHeadlessBecause));
    } else {
      return runTrayWindow(options.port, argc, argv, claim.instance.get());
    }
  }
  if (claim.instance) claim.instance->serve(nullptr);
  return runHeadless(options.port);
}

}  // namespace vorlane
