#pragma once

// What the server is built from: the feature services, the transport that carries a client's
// messages, and the host queries. The app supplies this machine's; tests supply their own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/feature_service.hpp"
#include "server/message_transport.hpp"

namespace vorlane {

struct ServerFeatures {
  // One factory per feature, each made once when the server is created. A client message or
  // channel that no service handles is ignored.
  std::vector<ServiceFactory> services;
  // Wraps each socket the listener admits. Empty: webSocketTransports() with the default
  // HTTP handler.
  TransportFactory makeTransport;
  // The computer's user-visible name for "auth_ok"; empty when the system gives none.
  std::function<std::string()> computerName;
  // One line for the agent's log, called on the server queue; never given the token. Empty:
  // the server logs nothing.
  std::function<void(std::string_view line)> log;
};

}  // namespace vorlane
