#include "app/history_command.hpp"

#include <cstdio>
#include <string>

#include "app/composition.hpp"
#include "history/connection_history.hpp"
#include "history/history_texts.hpp"
#include "notify/connect_notices.hpp"
#include "platform/linux/session/config_files_linux.hpp"
#include "platform/linux/session/history_file_linux.hpp"

namespace vorlane {
namespace {

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

int runHistory() {
  // Read only: the running agent is the one that writes it.
  const ConnectionHistory history(platform::makeHistoryFile(platform::agentConfigDirectory()),
                                  logLine);
  const auto records = history.newest(ConnectionHistory::capacity);
  if (records.empty()) {
    std::puts("No connections recorded yet.");
    return 0;
  }
  std::string out = padded("Started", 18) + padded("Duration", 12) + padded("Transport", 11) +
                    padded("Address", 17) + "Client\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    out += padded(startedText(r.startedAt), 18) + padded(durationText(r), 12) +
           padded(transportText(r), 11) + padded(r.address.empty() ? "-" : r.address, 17) +
           printableName(r.clientName) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace vorlane
