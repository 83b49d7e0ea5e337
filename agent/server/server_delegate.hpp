#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "history/connection_record.hpp"
#include "server/server_status.hpp"

namespace vorlane {

// What the server needs of the agent state that observes it. The server holds it weakly.
class ServerDelegate {
 public:
  virtual ~ServerDelegate() = default;

  // Read on the main thread, inside AgentServer::syncFromState().
  virtual std::string token() const = 0;
  virtual bool keepAwake() const = 0;
  virtual bool accessibilityGranted() const = 0;
  virtual bool screenRecordingGranted() const = 0;

  // Called from the server queue; each posts its change to the main thread and returns at once.
  // Posts from one thread apply in the order they were made.
  virtual void serverStatusChanged(ServerStatus status) = 0;
  // `address`: where the client connects from, for the user's eyes; empty with no client.
  virtual void clientChanged(std::optional<std::string> name, std::string address) = 0;
  // A client's "keep_awake": set the keep-awake setting on the main thread.
  virtual void keepAwakeRequested(bool on) = 0;

  // For the connection history, each just before the matching clientChanged(): the active
  // client's connection `id` (unique within the server's life) began, or ended at `at`.
  virtual void connectionBegan(std::uint64_t id, ConnectionRecord record) {
    (void)id, (void)record;
  }
  virtual void connectionEnded(std::uint64_t id, std::chrono::system_clock::time_point at) {
    (void)id, (void)at;
  }
};

}  // namespace vorlane
