#include "history/history_codec.hpp"

#include <boost/json.hpp>

namespace vorlane {
namespace {

namespace json = boost::json;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::int64_t kVersion = 1;

std::optional<std::int64_t> integer(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= INT64_MAX)
    return static_cast<std::int64_t>(v->as_uint64());
  return std::nullopt;
}

std::optional<ConnectionRecord> recordFrom(const json::value& value) {
  const auto* o = value.if_object();
  if (!o) return std::nullopt;
  const auto* client = o->if_contains("client");
  const auto* address = o->if_contains("address");
  const auto* encrypted = o->if_contains("encrypted");
  const auto started = integer(*o, "started");
  if (!client || !client->is_string() || !address || !address->is_string() || !encrypted ||
      !encrypted->is_bool() || !started)
    return std::nullopt;
  ConnectionRecord record;
  record.clientName = client->as_string();
  record.address = address->as_string();
  record.startedAt = system_clock::time_point(seconds(*started));
  record.encrypted = encrypted->as_bool();
  if (const auto* interrupted = o->if_contains("interrupted")) {
    if (!interrupted->is_bool()) return std::nullopt;
    record.interrupted = interrupted->as_bool();
  }
  if (o->contains("seconds")) {
    const auto duration = integer(*o, "seconds");
    if (!duration || *duration < 0) return std::nullopt;
    record.duration = seconds(*duration);
  }
  return record;
}

}  // namespace

std::string encodeHistory(const std::vector<ConnectionRecord>& records) {
  json::array connections;
  for (const auto& r : records) {
    json::object entry;
    entry["client"] = r.clientName;
    entry["address"] = r.address;
    entry["started"] = std::chrono::duration_cast<seconds>(r.startedAt.time_since_epoch()).count();
    if (r.duration) entry["seconds"] = r.duration->count();
    if (r.interrupted) entry["interrupted"] = true;
    entry["encrypted"] = r.encrypted;
    connections.push_back(std::move(entry));
  }
  json::object root;
  root["version"] = kVersion;
  root["connections"] = std::move(connections);
  return json::serialize(root) + "\n";
}

std::optional<std::vector<ConnectionRecord>> decodeHistory(std::string_view text) {
  boost::system::error_code ec;
  const auto value = json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  const auto& root = value.as_object();
  const auto version = integer(root, "version");
  const auto* connections = root.if_contains("connections");
  if (version != kVersion || !connections || !connections->is_array()) return std::nullopt;
  std::vector<ConnectionRecord> records;
  for (const auto& entry : connections->as_array()) {
    auto record = recordFrom(entry);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace vorlane
