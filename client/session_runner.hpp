#pragma once

// Runs one command against an agent: opens the session, runs the body, closes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent_session.hpp"

namespace vorlane::cli {

using SessionBody = std::function<asio::awaitable<int>(AgentSession&)>;

// The body's exit status; a ClientError of the session or the body is rethrown. The body
// runs on the session's io_context and may spawn work of its own there; that work is
// abandoned when the body returns.
// `features` are the extensions to ask for in "auth"; none: the original protocol.
int runSession(const Endpoint& endpoint, const Log& log, SessionBody body,
               std::optional<std::vector<std::string>> features = std::nullopt);

// The name the agent shows for this client: "vorlane on HOST".
std::string clientName();

}  // namespace vorlane::cli
