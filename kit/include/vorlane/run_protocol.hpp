#pragma once

// The "run" extension: commands started as processes of their own beside the interactive
// shell, with their stdin, stdout and stderr on binary channels. Only clients granted "run"
// in "auth_ok" use any of it.
//
// A run's frames carry its id after the channel byte (4 bytes, big-endian), then the data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlane/bytes.hpp"

namespace vorlane::run {

inline constexpr std::string_view feature = "run";

inline constexpr std::uint8_t stdinChannel = 16;   // client to agent
inline constexpr std::uint8_t stdoutChannel = 17;  // agent to client; a pty's output too
inline constexpr std::uint8_t stderrChannel = 18;  // agent to client; pipes only

// Runs at once on one connection; "run_start" beyond them is answered "run_error".
inline constexpr std::size_t maxPerConnection = 16;

// Starts `argv` as a new process. `cwd` is absolute or relative to the home folder (the home
// folder itself when absent); `env` holds "NAME=VALUE" additions to the agent's environment.
// With `pty` the process runs on a pseudo-terminal of cols x rows; otherwise on three pipes.
struct Start {
  std::uint32_t id = 0;
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  std::vector<std::string> env;
  bool pty = false;
  std::int64_t cols = 80;
  std::int64_t rows = 24;
  bool operator==(const Start&) const = default;
};
struct Resize {
  std::uint32_t id = 0;
  std::int64_t cols = 80;
  std::int64_t rows = 24;
  bool operator==(const Resize&) const = default;
};
// A signal by its number: 1 HUP, 2 INT, 3 QUIT, 9 KILL, 15 TERM (the numbers every POSIX
// system shares); the agent refuses others.
struct Signal {
  std::uint32_t id = 0;
  std::int64_t signal = 0;
  bool operator==(const Signal&) const = default;
};
// End of the run's input, after what has already been sent on stdinChannel.
struct StdinClose {
  std::uint32_t id = 0;
  bool operator==(const StdinClose&) const = default;
};
// The run has ended, after all its output: with an exit status, or killed by a signal.
struct Exit {
  std::uint32_t id = 0;
  std::optional<std::int64_t> status;
  std::optional<std::int64_t> signal;
  bool operator==(const Exit&) const = default;
};
// The run was refused or could not start; no "run_exit" follows.
struct Error {
  std::uint32_t id = 0;
  std::string message;
  bool operator==(const Error&) const = default;
};

using ClientMessage = std::variant<Start, Resize, Signal, StdinClose>;
using ServerMessage = std::variant<Exit, Error>;

// Compact JSON, members sorted by key, absent values left out.
Bytes encode(const ClientMessage& message);
Bytes encode(const ServerMessage& message);

struct DecodedClient {
  std::optional<ClientMessage> message;
  // Why there is no message; with the run's id when one could be read.
  std::string error;
  std::optional<std::uint32_t> id;
};
// A client message of this extension; `error` names the fault of one that does not decode.
DecodedClient decodeClient(ByteView json);
// A server message of this extension; none for any other text.
std::optional<ServerMessage> decodeServer(ByteView json);

struct Frame {
  std::uint8_t channel = 0;
  std::uint32_t id = 0;
  ByteView data;  // a view into the decoded message
};
// A whole binary message: channel byte, id, data.
Bytes encodeFrame(std::uint8_t channel, std::uint32_t id, ByteView data);
// The id and data of a payload (what follows the channel byte); none when it is too short.
std::optional<Frame> decodePayload(std::uint8_t channel, ByteView payload);
// A whole binary message of one of this extension's channels; none otherwise.
std::optional<Frame> decodeFrame(ByteView message);

}  // namespace vorlane::run
