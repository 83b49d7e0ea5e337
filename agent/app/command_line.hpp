#pragma once

// The agent's command line:
//   vorlane-agent [--headless] [--port N]   run the agent
//   vorlane-agent pair [--port N] [--browser] [--new-certificate]
//                                           print the pairing link and its QR code, then exit
//   vorlane-agent history                   print the last connections, newest first
//   vorlane-agent --help | --version

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane/protocol.hpp"

namespace vorlane {

struct CommandLine {
  enum class Command { run, pair, history, help, version };
  Command command = Command::run;
  std::uint16_t port = VorlaneProtocol::defaultPort;
  bool portGiven = false;  // --port was on the command line
  bool headless = false;
  bool browserOnly = false;     // pair: only the browser link
  bool newCertificate = false;  // pair: a new TLS certificate first
  std::string error;            // non-empty: the arguments were not understood
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace vorlane
