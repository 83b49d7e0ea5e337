#include "app/command_line.hpp"

#include <charconv>

#include "app/app_texts.hpp"

namespace vorlane {
namespace {

bool parsePort(const std::string& text, std::uint16_t& port) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  std::size_t i = 0;
  if (!arguments.empty() && arguments[0] == "pair") {
    result.command = CommandLine::Command::pair;
    i = 1;
  } else if (!arguments.empty() && arguments[0] == "history") {
    result.command = CommandLine::Command::history;
    i = 1;
  }
  for (; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--help" || arg == "-h") {
      result.command = CommandLine::Command::help;
      return result;
    }
    if (arg == "--version") {
      result.command = CommandLine::Command::version;
      return result;
    }
    if (arg == "--headless" && result.command == CommandLine::Command::run) {
      result.headless = true;
    } else if (arg == "--browser" && result.command == CommandLine::Command::pair) {
      result.browserOnly = true;
    } else if (arg == "--new-certificate" && result.command == CommandLine::Command::pair) {
      result.newCertificate = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string value;
      if (arg == "--port") {
        if (i + 1 >= arguments.size()) {
          result.error = "--port needs a value";
          return result;
        }
        value = arguments[++i];
      } else {
        value = arg.substr(7);
      }
      if (!parsePort(value, result.port)) {
        result.error = "invalid port: " + value + " (expected 1 to 65535)";
        return result;
      }
      result.portGiven = true;
    } else {
      result.error = "unknown argument: " + arg;
      return result;
    }
  }
  return result;
}

std::string usageText() {
  return std::string(texts::usage);
}

}  // namespace vorlane
