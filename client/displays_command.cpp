#include "displays_command.hpp"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "exit_codes.hpp"
#include "local_terminal.hpp"
#include "printable.hpp"
#include "session_runner.hpp"

namespace vorlane::cli {

namespace json = boost::json;

namespace {

[[noreturn]] void malformed() {
  throw ClientError(ExitCode::agentRefused,
                    "the agent sent a list of displays this client cannot read");
}

std::int64_t integer(const json::object& object, std::string_view key, bool required) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) {
    if (required) malformed();
    return 0;
  }
  if (!value->is_int64() && !value->is_uint64()) malformed();
  return value->to_number<std::int64_t>();
}

}  // namespace

std::optional<std::vector<DisplayLine>> parseDisplaysMessage(std::string_view text) {
  json::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const json::object& message = parsed.get_object();
  const json::value* type = message.if_contains("type");
  if (type == nullptr || !type->is_string() || type->get_string() != displaysFeature)
    return std::nullopt;
  const json::value* list = message.if_contains("displays");
  if (list == nullptr || !list->is_array()) malformed();
  std::vector<DisplayLine> displays;
  for (const json::value& item : list->get_array()) {
    if (!item.is_object()) malformed();
    const json::object& entry = item.get_object();
    DisplayLine line;
    line.id = integer(entry, "id", true);
    if (const json::value* name = entry.if_contains("name"); name && name->is_string())
      line.name = std::string(name->get_string());
    line.width = integer(entry, "pixel_width", false);
    line.height = integer(entry, "pixel_height", false);
    if (line.width <= 0 || line.height <= 0) {
      line.width = integer(entry, "width", true);
      line.height = integer(entry, "height", true);
    }
    if (const json::value* main = entry.if_contains("main"); main && main->is_bool())
      line.main = main->get_bool();
    displays.push_back(std::move(line));
  }
  return displays;
}

std::string formatDisplayLine(const DisplayLine& display) {
  // The name is the agent's text: shown, never obeyed by the terminal.
  std::string line = std::to_string(display.id) + " " +
                     (display.name.empty() ? std::string("-") : printable(display.name)) + " " +
                     std::to_string(display.width) + "x" + std::to_string(display.height);
  if (display.main) line += " main";
  return line;
}

void requireDisplays(const AgentSession& session) {
  if (!session.granted(displaysFeature))
    throw ClientError(ExitCode::agentRefused,
                      "the agent does not list its displays (an older agent, or no display)");
}

int runDisplays(const Endpoint& endpoint, const Log& log) {
  return runSession(endpoint, log,
                    [](AgentSession& session) -> asio::awaitable<int> {
                      requireDisplays(session);
                      for (;;) {
                        Incoming in = co_await session.next();
                        if (in.message) {
                          if (auto* error = std::get_if<server::Error>(&in.message->value))
                            failWith(*error);
                          continue;
                        }
                        if (in.text.empty()) continue;
                        auto displays = parseDisplaysMessage(in.text);
                        if (!displays) continue;
                        std::string out;
                        for (const DisplayLine& display : *displays)
                          out += formatDisplayLine(display) + "\n";
                        if (!writeFully(STDOUT_FILENO, out.data(), out.size()))
                          co_return toInt(ExitCode::localFailure);
                        co_return 0;
                      }
                    },
                    {std::string(displaysFeature)});
}

}  // namespace vorlane::cli
