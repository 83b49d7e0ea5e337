#pragma once

// Exit statuses of `vorlane`. In `connect` the remote shell's status (0 to 255) is passed
// through, so the client's own failures sit in 240-249, a range shells and common tools leave
// alone (126/127 are command errors, 128+N signals, 255 an out-of-range status); 250 and 251
// are the ones beyond them, for an agent that cannot run commands apart from its shell and for
// a certificate that is not the pinned one.

#include <stdexcept>
#include <string>

namespace vorlane::cli {

enum class ExitCode : int {
  ok = 0,
  usage = 240,           // the command line is wrong
  badTarget = 241,       // a link that does not parse, an unknown saved name
  noHost = 242,          // no host of the target answered
  timedOut = 243,        // the agent stopped answering, or its authentication window passed
  wrongToken = 244,      // the agent refused the token
  takenOver = 245,       // "Another device connected": another client displaced this one
  connectionLost = 246,  // the connection broke during the session
  agentRefused = 247,    // the agent answered the request with an error
  localFailure = 248,    // a local file could not be read or written
  disconnected = 249,    // `Enter ~ .`: the shell keeps running on the agent
  // The agent offers no "run" (an older one): nothing was run, and the interactive shell
  // was left alone.
  runNotOffered = 250,
  badCertificate = 251,  // the agent's certificate is not the one the link pins
};

constexpr int toInt(ExitCode code) {
  return static_cast<int>(code);
}

// A failure that ends the command: `what()` is the message for the user.
class ClientError : public std::runtime_error {
 public:
  ClientError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace vorlane::cli
