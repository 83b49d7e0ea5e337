#include "clipboard_command.hpp"

#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "exit_codes.hpp"
#include "local_terminal.hpp"
#include "session_runner.hpp"
#include "vorlane/clipboard_messages.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane::cli {
namespace {

constexpr std::size_t kLimit = protocol::limits::clipboardText;

// One-shot commands share the agent with the phone rather than take its place.
const std::vector<std::string> kFeatures{"clipboard", "companion"};

void requireClipboard(const AgentSession& session) {
  const auto& granted = session.hello().features;
  if (granted && std::find(granted->begin(), granted->end(), clipboard::feature) != granted->end())
    return;
  throw ClientError(ExitCode::agentRefused,
                    "the agent's computer offers no clipboard (no desktop, or one whose clipboard "
                    "the agent cannot reach)");
}

// The next message of the clipboard extension of type `type`; an "error" ends the command.
asio::awaitable<Bytes> expectClipboard(AgentSession& session, std::string_view type) {
  for (;;) {
    Incoming in = co_await session.next();
    if (in.message) {
      if (auto* error = std::get_if<server::Error>(&in.message->value)) failWith(*error);
      continue;
    }
    if (!in.text.empty()) {
      const ByteView json(reinterpret_cast<const std::uint8_t*>(in.text.data()), in.text.size());
      if (clipboard::typeOf(json) == type) co_return Bytes(json.begin(), json.end());
    }
  }
}

// Stdin whole, or the reason it cannot be sent.
std::string readStdin() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw ClientError(ExitCode::localFailure,
                        std::string("cannot read stdin: ") + std::strerror(errno));
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kLimit)
      throw ClientError(ExitCode::agentRefused, std::string(protocol::texts::clipboardTooLarge));
  }
  // A text message holds UTF-8 only; ICU tells a well-formed text from other bytes.
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND)
    throw ClientError(ExitCode::localFailure, "stdin is not UTF-8 text");
  return text;
}

}  // namespace

int runClipboardGet(const Endpoint& endpoint, const Log& log) {
  return runSession(
      endpoint, log,
      [](AgentSession& session) -> asio::awaitable<int> {
        requireClipboard(session);
        session.sendText(clipboard::encodeGet());
        // The active client is also told the text once after it authenticates: either answer will
        // do.
        const Bytes answer = co_await expectClipboard(session, clipboard::type::text);
        const std::string text = clipboard::textOf(answer, false);
        if (!writeFully(STDOUT_FILENO, text.data(), text.size()))
          throw ClientError(ExitCode::localFailure,
                            std::string("cannot write the text: ") + std::strerror(errno));
        co_return 0;
      },
      kFeatures);
}

int runClipboardSet(const Endpoint& endpoint, const Log& log) {
  const std::string text = readStdin();
  return runSession(
      endpoint, log,
      [&](AgentSession& session) -> asio::awaitable<int> {
        requireClipboard(session);
        session.sendText(clipboard::encodeSet(text));
        co_await expectClipboard(session, clipboard::type::setOk);
        log("the clipboard holds " + std::to_string(text.size()) + " bytes");
        co_return 0;
      },
      kFeatures);
}

}  // namespace vorlane::cli
