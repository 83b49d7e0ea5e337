#include "app/run_agent.hpp"

#include <cstdlib>
#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/headless_runner.hpp"
#include "app/single_instance.hpp"
#include "app/ui_runner.hpp"

namespace vorlane {
namespace {

// " (process 1234, port 7878)", or the part of it the running agent told.
std::string aboutRunning(const std::filesystem::path& runtimeDir) {
  auto running = SingleInstance::askForLink(runtimeDir);
  if (!running) return "";
  std::string about;
  if (running->pid > 0) about = std::string(texts::runningProcess) + std::to_string(running->pid);
  if (running->link) {
    if (!about.empty()) about += ", ";
    about += std::string(texts::runningPort) + std::to_string(running->link->port);
  }
  return about.empty() ? about : " (" + about + ")";
}

}  // namespace

int runAgent(const CommandLine& options, int argc, char** argv) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  SingleInstance::Claim claim;
  if (runtimeDir && *runtimeDir) {
    claim = SingleInstance::claim(runtimeDir);
    if (!claim.skipped.empty()) logLine(std::string(texts::runtimeDirNotPrivate) + claim.skipped);
  } else {
    logLine(texts::noRuntimeDir);
  }
  if (claim.anotherRunning) {
    if (options.headless) {
      logLine(std::string(texts::alreadyRunning) + aboutRunning(runtimeDir));
      return 1;
    }
    std::string_view said = texts::alreadyRunning;
    switch (SingleInstance::askToShow(runtimeDir)) {
      case SingleInstance::Answer::shown:
        said = texts::alreadyRunningShown;
        break;
      case SingleInstance::Answer::noWindow:
        said = texts::alreadyRunningHeadless;
        break;
      case SingleInstance::Answer::noAnswer:
        break;
    }
    logLine(std::string(said) + aboutRunning(runtimeDir));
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
