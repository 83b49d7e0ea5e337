#include "control_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "displays_command.hpp"
#include "exit_codes.hpp"
#include "local_terminal.hpp"
#include "session_runner.hpp"

namespace vorlane::cli {

namespace {

// The next control message of type T; an "error" from the agent ends the command.
template <typename T>
asio::awaitable<T> expect(AgentSession& session) {
  for (;;) {
    Incoming in = co_await session.next();
    if (!in.message) continue;
    if (auto* error = std::get_if<server::Error>(&in.message->value)) failWith(*error);
    if (auto* wanted = std::get_if<T>(&in.message->value)) co_return *wanted;
  }
}

bool writeAll(int fd, ByteView bytes) {
  return writeFully(fd, bytes.data(), bytes.size());
}

// Whole or not at all: a reader of FILE never sees half an image.
void saveFile(const std::string& file, ByteView bytes) {
  if (file == "-") {
    if (!writeAll(STDOUT_FILENO, bytes))
      throw ClientError(ExitCode::localFailure,
                        std::string("cannot write the image: ") + std::strerror(errno));
    return;
  }
  std::string temporary = file + ".vorlane-part";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && writeAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), file.c_str()) == 0) return;
  if (ok) error = errno;
  unlink(temporary.c_str());
  throw ClientError(ExitCode::localFailure, "cannot write " + file + ": " + std::strerror(error));
}

// The agent's own reason stays as the protocol has it; the user reads what it means here.
[[noreturn]] void failScreenless() {
  throw ClientError(ExitCode::agentRefused,
                    "the agent's computer has no display the agent can use; the shell works "
                    "(vorlane connect TARGET)");
}

// The agent's "status" with this connection's own "encrypted" beside its members, keys in order
// as everywhere else.
std::string statusLine(const AgentSession& session) {
  Bytes encoded = ServerMessage(session.status()).encoded();
  auto members = boost::json::parse(std::string_view(reinterpret_cast<const char*>(encoded.data()),
                                                     encoded.size()))
                     .as_object();
  members["encrypted"] = session.encrypted();
  std::vector<std::pair<std::string, boost::json::value>> sorted;
  for (auto& member : members) sorted.emplace_back(member.key(), member.value());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  boost::json::object ordered;
  for (auto& [key, value] : sorted) ordered[key] = std::move(value);
  return boost::json::serialize(ordered) + "\n";
}

}  // namespace

int runStatus(const Endpoint& endpoint, const Log& log) {
  return runSession(endpoint, log, [](AgentSession& session) -> asio::awaitable<int> {
    const std::string text = statusLine(session);
    Bytes line(text.begin(), text.end());
    if (!writeAll(STDOUT_FILENO, line)) co_return toInt(ExitCode::localFailure);
    co_return 0;
  });
}

int runAwake(const Endpoint& endpoint, bool on, const Log& log) {
  return runSession(endpoint, log, [on, &log](AgentSession& session) -> asio::awaitable<int> {
    session.send(client::KeepAwake{on});
    // The agent answers every keep_awake with a "status" of the new value.
    for (;;) {
      auto status = co_await expect<server::Status>(session);
      if (status.keepAwake == on) break;
    }
    log(std::string("keep-awake is ") + (on ? "on" : "off"));
    co_return 0;
  });
}

int runInput(const Endpoint& endpoint, const ClientMessage& message, const Log& log) {
  return runSession(endpoint, log, [&message](AgentSession& session) -> asio::awaitable<int> {
    // The agent drops input it cannot inject without a word; say so instead of claiming success.
    if (!session.status().accessibility)
      throw ClientError(ExitCode::agentRefused,
                        "the agent cannot inject input there (no display, or input not permitted)");
    session.send(message);
    // Messages are handled in order, so the pong means the input has been injected.
    session.send(client::Ping{});
    co_await expect<server::Pong>(session);
    co_return 0;
  });
}

int runScreenshot(const Endpoint& endpoint, const ScreenshotRequest& request, const Log& log) {
  // Only a screenshot of a chosen display asks for the extension; the rest is the phone's talk.
  std::vector<std::string> features;
  if (request.display) features.push_back(std::string(displaysFeature));
  return runSession(
      endpoint, log,
      [&](AgentSession& session) -> asio::awaitable<int> {
        if (!session.status().screenRecording) failScreenless();
        if (request.display) requireDisplays(session);
        session.send(client::ScreenStart{5, request.maxWidth, request.quality, request.display});
        Bytes image;
        while (image.empty()) {
          Incoming in = co_await session.next();
          if (in.frame && in.frame->channel == Channel::screenFrame) {
            image.assign(in.frame->payload.begin(), in.frame->payload.end());
          } else if (in.message) {
            if (auto* error = std::get_if<server::Error>(&in.message->value)) {
              if (error->message == protocol::texts::screenRecordingNotGranted) failScreenless();
              failWith(*error);
            }
            if (auto* info = std::get_if<server::ScreenInfo>(&in.message->value))
              log("display " + std::to_string(info->width) + "x" + std::to_string(info->height));
          }
        }
        session.send(client::ScreenStop{});
        log("frame of " + std::to_string(image.size()) + " bytes");
        saveFile(request.file, image);
        co_return 0;
      },
      std::move(features));
}

}  // namespace vorlane::cli
