#pragma once

// `vorlane displays TARGET`: the agent's computer's displays, one line each, through the
// "displays" extension.

#include <string>
#include <string_view>
#include <vector>

#include "agent_session.hpp"
#include "log.hpp"
#include "target.hpp"

namespace vorlane::cli {

inline constexpr std::string_view displaysFeature = "displays";

struct DisplayLine {
  std::int64_t id = 0;
  std::string name;
  std::int64_t width = 0;  // pixels where the agent says, else points
  std::int64_t height = 0;
  bool main = false;
};

// The displays of a "displays" message; no value for any other text. Throws ClientError for a
// "displays" message that does not have the extension's form.
std::optional<std::vector<DisplayLine>> parseDisplaysMessage(std::string_view text);
// "ID NAME WxH" and " main" for the main display.
std::string formatDisplayLine(const DisplayLine& display);

// Throws ClientError (agentRefused) unless the session was granted the extension.
void requireDisplays(const AgentSession& session);

int runDisplays(const Endpoint& endpoint, const Log& log);

}  // namespace vorlane::cli
