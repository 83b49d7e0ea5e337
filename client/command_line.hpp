#pragma once

// The command line of `vorlane`: a command, its operands and options, checked before anything
// connects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlane::cli {

struct CommandLine {
  enum class Command {
    help,
    version,
    connect,
    screenshot,
    displays,
    status,
    awake,
    type,
    key,
    pair,
    list,
    forget,
    clipboard,
    send,
    fetch,
    ls,
    run,
    wake
  };
  Command command = Command::help;
  std::vector<std::string> operands;  // TARGET first for commands that take one
  bool verbose = false;
  std::optional<std::string> tokenFile;
  std::optional<std::int64_t> width;
  std::optional<double> quality;        // 0 to 1
  std::optional<std::int64_t> display;  // a display id of `displays`, for screenshot
  bool set = false;                     // clipboard: set it from stdin
  std::optional<std::string> to;        // send's folder on the agent's computer
  std::optional<bool> terminal;         // run: -t asks for a pseudo-terminal, -T for pipes
};

struct ParsedCommandLine {
  std::optional<CommandLine> line;
  std::string error;  // why there is no line
};

// `args` excludes the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// True for commands whose first operand is TARGET.
bool takesTarget(CommandLine::Command command);

}  // namespace vorlane::cli
