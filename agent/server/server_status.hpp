#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vorlane {

// The listener's state as the agent state holds it.
struct ServerStatus {
  enum class Kind { starting, listening, failed };
  Kind kind = Kind::starting;
  std::uint16_t port = 0;  // listening only
  std::string message;     // failed only
  // Failed only: how often the listener is rebuilt until it works again; zero when it is not.
  std::chrono::milliseconds retryEvery{0};

  static ServerStatus starting() { return {}; }
  static ServerStatus listening(std::uint16_t port) { return {Kind::listening, port, {}, {}}; }
  static ServerStatus failed(std::string message,
                             std::chrono::milliseconds retryEvery = std::chrono::milliseconds(0)) {
    return {Kind::failed, 0, std::move(message), retryEvery};
  }

  bool operator==(const ServerStatus&) const = default;
};

}  // namespace vorlane
