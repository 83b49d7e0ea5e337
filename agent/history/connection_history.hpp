#pragma once

// The last `capacity` connections of authenticated clients, oldest first, saved after every
// change. A connection is recorded when it authenticates and completed when it ends, so that
// one cut short by a crash is still listed. A history that cannot be read is started anew (and
// said so in the log): it never stops the agent.
//
// Main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "history/connection_record.hpp"
#include "history/history_file.hpp"

namespace vorlane {

class ConnectionHistory {
 public:
  static constexpr std::size_t capacity = 100;
  // Longer client names are cut (at a character boundary): the history is no store for text.
  static constexpr std::size_t maxNameBytes = 128;

  using Log = std::function<void(std::string_view line)>;

  // Reads what `file` holds.
  ConnectionHistory(std::shared_ptr<HistoryFile> file, Log log = {});

  // Oldest first.
  std::vector<ConnectionRecord> records() const;
  // Up to `count` of the newest, newest first.
  std::vector<ConnectionRecord> newest(std::size_t count) const;

  // Connection `id` (any number unique within this run) authenticated.
  void began(std::uint64_t id, ConnectionRecord record);
  // Connection `id` ended at `at`; nothing when it is not open.
  void ended(std::uint64_t id, std::chrono::system_clock::time_point at);
  // The agent stops: every connection of this run still open ends at `at`.
  void endAll(std::chrono::system_clock::time_point at);
  // The agent starts: connections of earlier runs still open were cut short by their end.
  void markInterrupted();

 private:
  struct Entry {
    std::uint64_t id = 0;  // 0: from an earlier run
    ConnectionRecord record;
  };
  void end(Entry& entry, std::chrono::system_clock::time_point at);
  void save();

  std::shared_ptr<HistoryFile> file_;
  Log log_;
  std::deque<Entry> entries_;
};

}  // namespace vorlane
