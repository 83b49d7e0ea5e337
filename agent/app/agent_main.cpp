#include "app/agent_main.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/history_command.hpp"
#include "app/pair_command.hpp"
#include "app/run_agent.hpp"

namespace vorlane {

int agentMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = parseCommandLine(arguments);
  if (!options.error.empty()) {
    std::fprintf(stderr, "vorlane-agent: %s\n\n%s", options.error.c_str(), usageText().c_str());
    return 2;
  }
  switch (options.command) {
    case CommandLine::Command::help:
      std::fputs(usageText().c_str(), stdout);
      return 0;
    case CommandLine::Command::version:
      std::printf("vorlane-agent %s\n", VORLANE_VERSION);
      return 0;
    case CommandLine::Command::pair:
      return runPair(options);
    case CommandLine::Command::history:
      return runHistory();
    case CommandLine::Command::run:
      return runAgent(options, argc, argv);
  }
  return 0;
}

}  // namespace vorlane
