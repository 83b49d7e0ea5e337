#include "history/connection_history.hpp"

#include <algorithm>

#include "history/history_codec.hpp"

namespace vorlane {
namespace {

// At most `bytes` of `text`, never ending inside a UTF-8 sequence.
std::string clipped(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

ConnectionHistory::ConnectionHistory(std::shared_ptr<HistoryFile> file, Log log)
    : file_(std::move(file)), log_(std::move(log)) {
  std::string problem;
  auto text = file_->read(problem);
  if (!problem.empty() && log_)
    log_("Vorlane: connection history unreadable, starting a new one: " + problem);
  if (!text) return;
  auto records = decodeHistory(*text);
  if (!records) {
    if (log_) log_("Vorlane: connection history damaged, starting a new one");
    return;
  }
  const std::size_t skip = records->size() > capacity ? records->size() - capacity : 0;
  for (auto it = records->begin() + static_cast<std::ptrdiff_t>(skip); it != records->end(); ++it)
    entries_.push_back({0, std::move(*it)});
}

std::vector<ConnectionRecord> ConnectionHistory::records() const {
  std::vector<ConnectionRecord> out;
  for (const auto& entry : entries_) out.push_back(entry.record);
  return out;
}

std::vector<ConnectionRecord> ConnectionHistory::newest(std::size_t count) const {
  std::vector<ConnectionRecord> out;
  for (auto it = entries_.rbegin(); it != entries_.rend() && out.size() < count; ++it)
    out.push_back(it->record);
  return out;
}

void ConnectionHistory::began(std::uint64_t id, ConnectionRecord record) {
  record.clientName = clipped(std::move(record.clientName), maxNameBytes);
  record.duration.reset();
  record.interrupted = false;
  entries_.push_back({id, std::move(record)});
  while (entries_.size() > capacity) entries_.pop_front();
  save();
}

void ConnectionHistory::end(Entry& entry, std::chrono::system_clock::time_point at) {
  const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(at - entry.record.startedAt);
  entry.record.duration = std::max(lasted, std::chrono::seconds(0));  // the clock may step back
}

void ConnectionHistory::ended(std::uint64_t id, std::chrono::system_clock::time_point at) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const Entry& e) { return e.id == id && !e.record.duration; });
  if (id == 0 || it == entries_.end()) return;
  end(*it, at);
  save();
}

void ConnectionHistory::endAll(std::chrono::system_clock::time_point at) {
  bool changed = false;
  for (auto& entry : entries_) {
    if (entry.id == 0 || entry.record.duration) continue;
    end(entry, at);
    changed = true;
  }
  if (changed) save();
}

void ConnectionHistory::markInterrupted() {
  bool changed = false;
  for (auto& entry : entries_) {
    if (entry.id != 0 || entry.record.duration || entry.record.interrupted) continue;
    entry.record.interrupted = true;
    changed = true;
  }
  if (changed) save();
}

void ConnectionHistory::save() {
  const auto problem = file_->write(encodeHistory(records()));
  if (!problem.empty() && log_) log_("Vorlane: connection history not saved: " + problem);
}

}  // namespace vorlane
