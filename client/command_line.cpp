#include "command_line.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vorlane::cli {

namespace {

using Command = CommandLine::Command;

struct CommandInfo {
  std::string_view name;
  Command command;
  std::size_t minOperands;
  std::size_t maxOperands;
};

constexpr std::array<CommandInfo, 16> commands{{
    {"connect", Command::connect, 1, 1},
    {"screenshot", Command::screenshot, 2, 2},
    {"displays", Command::displays, 1, 1},
    {"status", Command::status, 1, 1},
    {"awake", Command::awake, 2, 2},
    {"type", Command::type, 2, 2},
    {"key", Command::key, 2, 2},
    {"pair", Command::pair, 1, 2},
    {"list", Command::list, 0, 0},
    {"forget", Command::forget, 1, 1},
    {"clipboard", Command::clipboard, 1, 1},
    {"send", Command::send, 2, SIZE_MAX},
    {"fetch", Command::fetch, 2, 3},
    {"ls", Command::ls, 1, 2},
    {"run", Command::run, 2, SIZE_MAX},
    {"wake", Command::wake, 1, 1},
}};

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ParsedCommandLine failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

ParsedCommandLine only(Command command) {
  CommandLine line;
  line.command = command;
  return {line, {}};
}

}  // namespace

bool takesTarget(Command command) {
  switch (command) {
    case Command::connect:
    case Command::screenshot:
    case Command::displays:
    case Command::status:
    case Command::awake:
    case Command::type:
    case Command::key:
    case Command::clipboard:
    case Command::send:
    case Command::fetch:
    case Command::ls:
    case Command::run:
      return true;
    default:
      return false;
  }
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<CommandInfo> info;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Everything from the command's name on belongs to the command, as with ssh.
    if (line.command == Command::run && line.operands.size() >= 2) optionsEnded = true;
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      std::string_view name = arg;
      std::optional<std::string> value;
      if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = std::string(arg.substr(eq + 1));
      }
      auto takeValue = [&]() -> std::optional<std::string> {
        if (value) return value;
        if (i + 1 < args.size()) return args[++i];
        return std::nullopt;
      };
      if (name == "-h" || name == "--help") return only(Command::help);
      if (name == "--version") return only(Command::version);
      if (name == "-v" || name == "--verbose") {
        line.verbose = true;
      } else if (name == "-t" || name == "-T") {
        line.terminal = name == "-t";
      } else if (name == "--token-file") {
        line.tokenFile = takeValue();
        if (!line.tokenFile) return failure("--token-file needs a file");
      } else if (name == "--set" && !value) {
        line.set = true;
      } else if (name == "--width") {
        auto text = takeValue();
        line.width = text ? number<std::int64_t>(*text) : std::nullopt;
        if (!line.width || *line.width <= 0) return failure("--width needs a positive number");
      } else if (name == "--to") {
        line.to = takeValue();
        if (!line.to || line.to->empty()) return failure("--to needs a folder");
      } else if (name == "--display") {
        auto text = takeValue();
        line.display = text ? number<std::int64_t>(*text) : std::nullopt;
        if (!line.display || *line.display < 0)
          return failure("--display needs a display id (vorlane displays TARGET lists them)");
      } else if (name == "--quality") {
        auto text = takeValue();
        auto q = text ? number<double>(*text) : std::nullopt;
        // 0.5 and 50 both mean half.
        if (q && *q > 1 && *q <= 100) *q /= 100;
        if (!q || !(*q > 0 && *q <= 1)) return failure("--quality needs 0.1 to 0.95 (or 10 to 95)");
        line.quality = q;
      } else {
        return failure("unknown option " + std::string(arg));
      }
      continue;
    }
    if (!info) {
      for (const auto& c : commands) {
        if (c.name == arg) info = c;
      }
      if (!info) return failure("unknown command \"" + std::string(arg) + "\"");
      line.command = info->command;
      continue;
    }
    line.operands.push_back(std::string(arg));
  }
  if (!info) return failure("no command given");
  if (line.operands.size() < info->minOperands || line.operands.size() > info->maxOperands)
    return failure("wrong number of arguments for " + std::string(info->name));
  if ((line.width || line.quality || line.display) && line.command != Command::screenshot)
    return failure("--width, --quality and --display belong to screenshot");
  if (line.set && line.command != Command::clipboard) return failure("--set belongs to clipboard");
  if (line.to && line.command != Command::send) return failure("--to belongs to send");
  if (line.terminal && line.command != Command::run) return failure("-t and -T belong to run");
  if (line.tokenFile && !takesTarget(line.command) && line.command != Command::wake)
    return failure("--token-file belongs to commands that take a TARGET");
  if (line.command == Command::awake && line.operands[1] != "on" && line.operands[1] != "off")
    return failure("awake takes on or off");
  return {line, {}};
}

}  // namespace vorlane::cli
