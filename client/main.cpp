// vorlane: a command-line client of the Vorlane agent, speaking the phone's side.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "clipboard_command.hpp"
#include "command_line.hpp"
#include "connect_command.hpp"
#include "control_commands.hpp"
#include "displays_command.hpp"
#include "exit_codes.hpp"
#include "files_commands.hpp"
#include "key_combo.hpp"
#include "pairing_commands.hpp"
#include "run_command.hpp"
#include "target.hpp"
#include "wake_command.hpp"

namespace {

using namespace vorlane::cli;
using Command = CommandLine::Command;

const char* const usageText =
    "usage: vorlane [-v] COMMAND ...\n"
    "\n"
    "  connect TARGET                  a shell on the agent's computer; with stdin not a\n"
    "                                  terminal, stdin is a script for `bash -s` run apart\n"
    "                                  from the interactive shell (as with run)\n"
    "  run TARGET [-t|-T] -- CMD [ARG...]\n"
    "                                  CMD as a process of its own, like `ssh HOST CMD`:\n"
    "                                  stdin, stdout and stderr pass through, ^C sends it\n"
    "                                  SIGINT; -t gives it a pseudo-terminal (the default\n"
    "                                  when stdin and stdout are terminals), -T pipes\n"
    "  screenshot TARGET FILE [--width N] [--quality Q] [--display ID]\n"
    "                                  one JPEG frame of the main display, or of display ID\n"
    "                                  (FILE - : stdout); width 1280 and quality 0.8 unless given\n"
    "  displays TARGET                 the computer's displays: ID NAME WxH, and main\n"
    "  status TARGET                   the agent's status as one JSON line, with\n"
    "                                  \"encrypted\": whether this connection used TLS\n"
    "  awake TARGET on|off             keep the agent's computer awake, or not\n"
    "  type TARGET TEXT                type TEXT on the agent's computer\n"
    "  key TARGET KEY                  press KEY, e.g. return, ctrl+alt+t, cmd+c, shift+tab\n"
    "  clipboard TARGET [--set]        print the computer's clipboard text; with --set,\n"
    "                                  make stdin (UTF-8, at most 1 MiB) its clipboard\n"
    "  pair LINK [NAME]                save a pairing link (LINK - : read it from stdin);\n"
    "                                  NAME defaults to the computer's name in the link\n"
    "  list                            the saved pairings, without their tokens\n"
    "  forget NAME                     remove a saved pairing\n"
    "  send TARGET FILE... [--to FOLDER]\n"
    "                                  upload files into FOLDER on the agent's computer (its\n"
    "                                  user's download folder unless given); prints where each\n"
    "                                  landed; a taken name gets a number: photo (1).jpg\n"
    "  fetch TARGET REMOTE_PATH [LOCAL_PATH]\n"
    "                                  download a file, written whole or not at all (into the\n"
    "                                  current folder unless given; LOCAL_PATH - : stdout)\n"
    "  ls TARGET [PATH]                list a folder on the agent's computer (home unless\n"
    "                                  given); remote paths are absolute or relative to home\n"
    "  wake NAME                       wake the pairing's computer over the LAN (where its\n"
    "                                  link gave hardware addresses), then wait up to 60 s\n"
    "                                  for its agent to answer\n"
    "\n"
    "TARGET is a saved pairing's NAME, a vorlane://connect?... link, or HOST[:PORT] (port\n"
    "7878 unless given; [ADDR]:PORT for IPv6) with the token in --token-file FILE or in\n"
    "VORLANE_TOKEN. A saved name wins over a host of the same spelling. Tokens are never taken\n"
    "as arguments, where other users could read them; a link argument holds one, so prefer\n"
    "`vorlane pair - <file` and saved names. Hosts are tried in order, 1.5 s each; the first\n"
    "to answer is used. A link with the agent's certificate fingerprint (fp=) always uses\n"
    "TLS and trusts only that certificate; a link without one is unencrypted.\n"
    "\n"
    "In connect, Enter ~ . disconnects and leaves the shell running (its output is replayed\n"
    "next time), Enter ~ ~ sends one ~.\n"
    "\n"
    "Options: -v connection log on stderr; --token-file FILE; --help; --version.\n"
    "send and fetch draw a progress bar on stderr when it is a terminal.\n"
    "In connect and run, a quiet agent gets a ping after VORLANE_LINK_WAIT seconds (15 unless\n"
    "set), and the link counts as lost once nothing sent is taken for as long again.\n"
    "Pairings live in $XDG_CONFIG_HOME/vorlane/pairings (mode 0600, in a 0700 folder).\n"
    "\n"
    "Exit status: 0 done; in connect and run the remote shell's or command's status (0-255;\n"
    "unknown as 255) or 128+N after signal N; 127 when run cannot start CMD. The client's own\n"
    "failures use 240-251, which shells rarely use:\n"
    "  240 bad command line         245 \"Another device connected\" took the session over\n"
    "  241 bad link or unknown name 246 connection lost\n"
    "  242 no host reachable        247 the agent refused the request (message shown)\n"
    "  243 timed out                248 a local file could not be read or written\n"
    "  244 wrong token              249 disconnected with ~. (the shell keeps running)\n"
    "  250 the agent cannot run commands apart from its shell (an older agent): nothing ran\n"
    "  251 the agent's certificate is not the pinned one (interception, or a new\n"
    "      certificate: pair again); nothing was sent\n";

std::optional<std::string> environmentToken() {
  const char* token = std::getenv("VORLANE_TOKEN");
  if (!token) return std::nullopt;
  return std::string(token);
}

int run(const CommandLine& line) {
  Log log(line.verbose);
  auto store = PairingStore::fromEnvironment();
  switch (line.command) {
    case Command::help:
      std::cout << usageText << "\n" << keyComboHelp();
      return 0;
    case Command::version:
      std::cout << "vorlane " << VORLANE_VERSION << "\n";
      return 0;
    case Command::pair:
      return runPair(store, line.operands[0],
                     line.operands.size() > 1 ? std::optional(line.operands[1]) : std::nullopt);
    case Command::list:
      return runList(store);
    case Command::forget:
      return runForget(store, line.operands[0]);
    case Command::wake:
      return runWake(store, line.operands[0], {line.tokenFile, environmentToken()}, log);
    default:
      break;
  }
  // Check what can be checked before connecting.
  std::optional<vorlane::ClientMessage> key;
  if (line.command == Command::key) {
    auto parsed = parseKeyCombo(line.operands[1]);
    if (!parsed.message) throw ClientError(ExitCode::usage, parsed.error + "\n" + keyComboHelp());
    key = parsed.message;
  }
  Endpoint endpoint = resolveTarget(line.operands[0], {line.tokenFile, environmentToken()}, store);
  switch (line.command) {
    case Command::connect:
      return runConnect(endpoint, log);
    case Command::status:
      return runStatus(endpoint, log);
    case Command::awake:
      return runAwake(endpoint, line.operands[1] == "on", log);
    case Command::type:
      return runInput(endpoint, vorlane::client::Text{line.operands[1]}, log);
    case Command::key:
      return runInput(endpoint, *key, log);
    case Command::clipboard:
      return line.set ? runClipboardSet(endpoint, log) : runClipboardGet(endpoint, log);
    case Command::send:
      return runSend(endpoint, {line.operands.begin() + 1, line.operands.end()}, line.to, log);
    case Command::fetch:
      return runFetch(endpoint, line.operands[1],
                      line.operands.size() > 2 ? std::optional(line.operands[2]) : std::nullopt,
                      log);
    case Command::ls:
      return runLs(endpoint,
                   line.operands.size() > 1 ? std::optional(line.operands[1]) : std::nullopt, log);
    case Command::run:
      return runApart(endpoint, log,
                      {std::vector<std::string>(line.operands.begin() + 1, line.operands.end()),
                       line.terminal});
    case Command::screenshot:
      return runScreenshot(
          endpoint,
          {line.operands[1], line.width.value_or(1280), line.quality.value_or(0.8), line.display},
          log);
    case Command::displays:
      return runDisplays(endpoint, log);
    default:
      return toInt(ExitCode::usage);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe shows up as a failed write, handled where it happens.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parseCommandLine(args);
  if (!parsed.line) {
    std::cerr << "vorlane: " << parsed.error << "\n(vorlane --help shows the commands)\n";
    return toInt(ExitCode::usage);
  }
  try {
    return run(*parsed.line);
  } catch (const ClientError& error) {
    std::cerr << "vorlane: " << error.what() << "\n";
    return toInt(error.code());
  }
}
