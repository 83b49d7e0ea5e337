#include "vorlane/run_protocol.hpp"

#include <boost/json.hpp>
#include <limits>
#include <map>

namespace vorlane::run {
namespace json = boost::json;

namespace {

// Keys in sorted order, as every control message is written.
using Members = std::map<std::string, json::value>;

Bytes write(std::string_view type, Members members) {
  members.emplace("type", json::string(type));
  json::object object;
  for (auto& [key, value] : members) object.emplace(key, std::move(value));
  auto text = json::serialize(object);
  return Bytes(text.begin(), text.end());
}

json::array strings(const std::vector<std::string>& list) {
  json::array array;
  for (const auto& s : list) array.emplace_back(json::string(s));
  return array;
}

struct Fault {
  std::string what;
};

class Reader {
 public:
  explicit Reader(const json::object& object) : object_(object) {}

  const json::value* find(std::string_view key) const {
    auto* value = object_.if_contains(key);
    return value && !value->is_null() ? value : nullptr;
  }
  std::uint32_t id() const {
    auto value = integer("id");
    if (!value) throw Fault{"missingField(\"id\")"};
    if (*value < 1 || *value > std::numeric_limits<std::uint32_t>::max())
      throw Fault{"\"id\" out of range"};
    return static_cast<std::uint32_t>(*value);
  }
  std::optional<std::int64_t> integer(std::string_view key) const {
    auto* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_int64()) throw Fault{"\"" + std::string(key) + "\" is not an integer"};
    return value->as_int64();
  }
  std::optional<bool> boolean(std::string_view key) const {
    auto* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_bool()) throw Fault{"\"" + std::string(key) + "\" is not a boolean"};
    return value->as_bool();
  }
  std::optional<std::string> text(std::string_view key) const {
    auto* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw Fault{"\"" + std::string(key) + "\" is not a string"};
    return plain(key, value->as_string());
  }
  std::vector<std::string> texts(std::string_view key) const {
    std::vector<std::string> out;
    auto* value = find(key);
    if (!value) return out;
    if (!value->is_array()) throw Fault{"\"" + std::string(key) + "\" is not a list"};
    for (const auto& item : value->as_array()) {
      if (!item.is_string()) throw Fault{"\"" + std::string(key) + "\" holds a non-string"};
      out.push_back(plain(key, item.as_string()));
    }
    return out;
  }

 private:
  // A process takes C strings: a NUL inside would silently cut the text short.
  static std::string plain(std::string_view key, const json::string& s) {
    if (s.find('\0') != json::string::npos)
      throw Fault{"\"" + std::string(key) + "\" holds a NUL character"};
    return std::string(s);
  }

  const json::object& object_;
};

std::optional<json::object> parse(ByteView text) {
  boost::system::error_code ec;
  auto value = json::parse(json::string_view(asText(text)), ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

std::string typeOf(const json::object& object) {
  auto* type = object.if_contains("type");
  return type && type->is_string() ? std::string(type->as_string()) : std::string();
}

}  // namespace

Bytes encode(const ClientMessage& message) {
  return std::visit(
      [](const auto& m) -> Bytes {
        using M = std::decay_t<decltype(m)>;
        Members members{{"id", m.id}};
        if constexpr (std::is_same_v<M, Start>) {
          members.emplace("argv", strings(m.argv));
          if (m.cwd) members.emplace("cwd", json::string(*m.cwd));
          if (!m.env.empty()) members.emplace("env", strings(m.env));
          if (m.pty) {
            members.emplace("pty", true);
            members.emplace("cols", m.cols);
            members.emplace("rows", m.rows);
          }
          return write("run_start", std::move(members));
        } else if constexpr (std::is_same_v<M, Resize>) {
          members.emplace("cols", m.cols);
          members.emplace("rows", m.rows);
          return write("run_resize", std::move(members));
        } else if constexpr (std::is_same_v<M, Signal>) {
          members.emplace("signal", m.signal);
          return write("run_signal", std::move(members));
        } else {
          return write("run_stdin_close", std::move(members));
        }
      },
      message);
}

Bytes encode(const ServerMessage& message) {
  return std::visit(
      [](const auto& m) -> Bytes {
        using M = std::decay_t<decltype(m)>;
        Members members{{"id", m.id}};
        if constexpr (std::is_same_v<M, Exit>) {
          if (m.status) members.emplace("status", *m.status);
          if (m.signal) members.emplace("signal", *m.signal);
          return write("run_exit", std::move(members));
        } else {
          members.emplace("message", json::string(m.message));
          return write("run_error", std::move(members));
        }
      },
      message);
}

DecodedClient decodeClient(ByteView text) {
  DecodedClient out;
  auto object = parse(text);
  if (!object) {
    out.error = "not a JSON object";
    return out;
  }
  const Reader read(*object);
  const auto type = typeOf(*object);
  try {
    out.id = read.id();
    if (type == "run_start") {
      Start start{*out.id, read.texts("argv"), read.text("cwd"), read.texts("env")};
      if (start.argv.empty()) throw Fault{"missingField(\"argv\")"};
      start.pty = read.boolean("pty").value_or(false);
      start.cols = read.integer("cols").value_or(80);
      start.rows = read.integer("rows").value_or(24);
      out.message = std::move(start);
    } else if (type == "run_resize") {
      auto cols = read.integer("cols");
      auto rows = read.integer("rows");
      if (!cols || !rows) throw Fault{"missingField(\"cols\")"};
      out.message = Resize{*out.id, *cols, *rows};
    } else if (type == "run_signal") {
      auto signal = read.integer("signal");
      if (!signal) throw Fault{"missingField(\"signal\")"};
      out.message = Signal{*out.id, *signal};
    } else if (type == "run_stdin_close") {
      out.message = StdinClose{*out.id};
    } else {
      throw Fault{"unknownType(\"" + type + "\")"};
    }
  } catch (const Fault& fault) {
    out.message.reset();
    out.error = fault.what;
  }
  return out;
}

std::optional<ServerMessage> decodeServer(ByteView text) {
  auto object = parse(text);
  if (!object) return std::nullopt;
  const Reader read(*object);
  const auto type = typeOf(*object);
  try {
    if (type == "run_exit") return Exit{read.id(), read.integer("status"), read.integer("signal")};
    if (type == "run_error") return Error{read.id(), read.text("message").value_or("")};
  } catch (const Fault&) {
  }
  return std::nullopt;
}

Bytes encodeFrame(std::uint8_t channel, std::uint32_t id, ByteView data) {
  Bytes out;
  out.reserve(5 + data.size());
  out.push_back(channel);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(id >> shift));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<Frame> decodePayload(std::uint8_t channel, ByteView payload) {
  if (payload.size() < 4) return std::nullopt;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 4; ++i) id = (id << 8) | payload[i];
  return Frame{channel, id, payload.subspan(4)};
}

std::optional<Frame> decodeFrame(ByteView message) {
  if (message.empty()) return std::nullopt;
  const auto channel = message[0];
  if (channel != stdinChannel && channel != stdoutChannel && channel != stderrChannel)
    return std::nullopt;
  return decodePayload(channel, message.subspan(1));
}

}  // namespace vorlane::run
