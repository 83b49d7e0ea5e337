#include "files/files_protocol.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <utility>
#include <vector>

namespace vorlane::files {

namespace {

boost::json::value sorted(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    std::vector<const boost::json::key_value_pair*> members;
    for (const auto& member : *object) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    boost::json::object out;
    for (const auto* member : members) out.emplace(member->key(), sorted(member->value()));
    return out;
  }
  if (const auto* array = value.if_array()) {
    boost::json::array out;
    for (const auto& item : *array) out.push_back(sorted(item));
    return out;
  }
  return value;
}

}  // namespace

Bytes encodeData(std::uint32_t id, ByteView bytes) {
  Bytes out;
  out.reserve(dataHeaderSize + bytes.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(id >> shift));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::optional<DataFrame> decodeData(ByteView payload) {
  if (payload.size() < dataHeaderSize) return std::nullopt;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < dataHeaderSize; ++i) id = (id << 8) | payload[i];
  return DataFrame{id, payload.subspan(dataHeaderSize)};
}

Bytes encodeMessage(std::string_view type, boost::json::object members) {
  members["type"] = type;
  std::string text = boost::json::serialize(sorted(members));
  return Bytes(text.begin(), text.end());
}

}  // namespace vorlane::files
