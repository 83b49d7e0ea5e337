#pragma once

// One authenticated client's connection, as the history keeps it.

#include <chrono>
#include <optional>
#include <string>

namespace vorlane {

struct ConnectionRecord {
  std::string clientName = {};  // as the client gave it: any text, made printable where shown
  std::string address = {};     // the client's IP address; empty where unknown
  std::chrono::system_clock::time_point startedAt = {};
  // Empty while the client is connected, and for a connection the agent never saw end.
  std::optional<std::chrono::seconds> duration = {};
  // The agent stopped without seeing it end (it was killed): how long it lasted is unknown.
  bool interrupted = false;
  bool encrypted = false;

  bool operator==(const ConnectionRecord&) const = default;
};

}  // namespace vorlane
