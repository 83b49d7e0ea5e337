#include "vorlane/messages.hpp"

#include <algorithm>
#include <utility>

#include "json_reader.hpp"
#include "json_writer.hpp"
#include "vorlane/wire.hpp"

namespace vorlane {
namespace {

Bytes write(const Wire& wire) {
  auto bytes = detail::JsonWriter::shared().write(wire);
  return bytes ? std::move(*bytes) : Bytes{};
}

// A feature list names a set: read and written sorted and once each, so one set has one wire
// form and one value, whatever order it came in.
std::optional<std::vector<std::string>> featureSet(std::optional<std::vector<std::string>> names) {
  if (names) {
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
  }
  return names;
}

Wire makeWire(std::string_view type) {
  Wire w;
  w.type = type;
  return w;
}

template <typename T>
T required(const std::optional<T>& value, const char* field) {
  if (!value) throw ProtocolError::missingField(field);
  return *value;
}

Wire toWire(const client::Auth& m) {
  auto w = makeWire("auth");
  w.token = m.token;
  w.clientName = m.clientName;
  w.features = featureSet(m.features);
  return w;
}
Wire toWire(const client::PtyOpen& m) {
  auto w = makeWire("pty_open");
  w.cols = m.cols;
  w.rows = m.rows;
  return w;
}
Wire toWire(const client::PtyResize& m) {
  auto w = makeWire("pty_resize");
  w.cols = m.cols;
  w.rows = m.rows;
  return w;
}
Wire toWire(const client::ScreenStart& m) {
  auto w = makeWire("screen_start");
  w.fps = m.fps;
  w.maxWidth = m.maxWidth;
  w.quality = m.quality;
  w.display = m.display;
  return w;
}
Wire toWire(const client::MouseMove& m) {
  auto w = makeWire("mouse_move");
  w.dx = m.dx;
  w.dy = m.dy;
  return w;
}
Wire toWire(const client::MouseMoveTo& m) {
  auto w = makeWire("mouse_move_to");
  w.x = m.x;
  w.y = m.y;
  return w;
}
Wire toWire(const client::MouseButtonEvent& m) {
  auto w = makeWire("mouse_button");
  w.button = std::string(rawValue(m.button));
  w.down = m.down;
  return w;
}
Wire toWire(const client::Click& m) {
  auto w = makeWire("click");
  w.button = std::string(rawValue(m.button));
  w.count = m.count;
  return w;
}
Wire toWire(const client::Scroll& m) {
  auto w = makeWire("scroll");
  w.dx = m.dx;
  w.dy = m.dy;
  return w;
}
Wire toWire(const client::Text& m) {
  auto w = makeWire("text");
  w.text = m.text;
  return w;
}
Wire toWire(const client::Key& m) {
  auto w = makeWire("key");
  w.key = std::string(rawValue(m.key));
  w.modifiers = m.modifiers.rawValue();
  return w;
}
Wire toWire(const client::CharKey& m) {
  auto w = makeWire("char_key");
  w.text = m.character;
  w.modifiers = m.modifiers.rawValue();
  return w;
}
Wire toWire(const client::KeepAwake& m) {
  auto w = makeWire("keep_awake");
  w.on = m.on;
  return w;
}
Wire toWire(const client::PtyClose&) {
  return makeWire("pty_close");
}
Wire toWire(const client::ScreenStop&) {
  return makeWire("screen_stop");
}
Wire toWire(const client::Ping&) {
  return makeWire("ping");
}

Wire toWire(const server::AuthOK& m) {
  auto w = makeWire("auth_ok");
  w.hostname = m.hostname;
  w.version = m.version;
  w.features = featureSet(m.features);
  return w;
}
Wire toWire(const server::AuthFailed& m) {
  auto w = makeWire("auth_failed");
  w.reason = m.reason;
  return w;
}
Wire toWire(const server::Status& m) {
  auto w = makeWire("status");
  w.on = m.keepAwake;
  w.accessibility = m.accessibility;
  w.screenRecording = m.screenRecording;
  return w;
}
Wire toWire(const server::ScreenInfo& m) {
  auto w = makeWire("screen_info");
  w.width = m.width;
  w.height = m.height;
  return w;
}
Wire toWire(const server::PtyExited& m) {
  auto w = makeWire("pty_exited");
  w.status = m.status;
  return w;
}
Wire toWire(const server::Error& m) {
  auto w = makeWire("error");
  w.message = m.message;
  return w;
}
Wire toWire(const server::Pong&) {
  return makeWire("pong");
}

MouseButton requiredButton(const Wire& w) {
  if (w.button) {
    if (auto button = mouseButtonFromRaw(*w.button)) return *button;
  }
  throw ProtocolError::missingField("button");
}

ClientMessage clientFromWire(Wire& w) {
  const std::string_view type = w.type;
  if (type == "mouse_move") {
    double dx = required(w.dx, "dx");
    return client::MouseMove{dx, required(w.dy, "dy")};
  }
  if (type == "auth") {
    std::string token = required(w.token, "token");
    return client::Auth{std::move(token), w.clientName.value_or(""),
                        featureSet(std::move(w.features))};
  }
  if (type == "pty_open" || type == "pty_resize") {
    const auto cols = required(w.cols, "cols");
    const auto rows = required(w.rows, "rows");
    if (type == "pty_open") return client::PtyOpen{cols, rows};
    return client::PtyResize{cols, rows};
  }
  if (type == "pty_close") return client::PtyClose{};
  if (type == "screen_start") {
    return client::ScreenStart{w.fps.value_or(10), w.maxWidth.value_or(1280),
                               w.quality.value_or(0.5), w.display};
  }
  if (type == "screen_stop") return client::ScreenStop{};
  if (type == "mouse_move_to") {
    double x = required(w.x, "x");
    return client::MouseMoveTo{x, required(w.y, "y")};
  }
  if (type == "mouse_button") {
    const auto button = requiredButton(w);
    return client::MouseButtonEvent{button, required(w.down, "down")};
  }
  if (type == "click") {
    const auto button = requiredButton(w);
    constexpr auto counts = protocol::limits::clickCount;
    return client::Click{button, std::clamp(w.count.value_or(1), counts.min, counts.max)};
  }
  if (type == "scroll") return client::Scroll{w.dx.value_or(0), w.dy.value_or(0)};
  if (type == "text") {
    if (!w.text) throw ProtocolError::missingField("text");
    return client::Text{std::move(*w.text)};
  }
  if (type == "key") {
    std::optional<SpecialKey> key;
    if (w.key) key = specialKeyFromRaw(*w.key);
    if (!key) throw ProtocolError::missingField("key");
    return client::Key{*key, Modifiers(w.modifiers.value_or(0))};
  }
  if (type == "char_key") {
    if (!w.text) throw ProtocolError::missingField("text");
    return client::CharKey{std::move(*w.text), Modifiers(w.modifiers.value_or(0))};
  }
  if (type == "keep_awake") return client::KeepAwake{required(w.on, "on")};
  if (type == "ping") return client::Ping{};
  throw ProtocolError::unknownType(std::move(w.type));
}

ServerMessage serverFromWire(Wire& w) {
  const std::string_view type = w.type;
  if (type == "auth_ok") {
    return server::AuthOK{w.hostname.value_or("Mac"), w.version.value_or(""),
                          featureSet(std::move(w.features))};
  }
  if (type == "auth_failed") return server::AuthFailed{w.reason.value_or("")};
  if (type == "status") {
    return server::Status{w.on.value_or(false), w.accessibility.value_or(false),
                          w.screenRecording.value_or(false)};
  }
  if (type == "screen_info") {
    const auto width = required(w.width, "width");
    return server::ScreenInfo{width, required(w.height, "height")};
  }
  if (type == "pty_exited") return server::PtyExited{w.status.value_or(0)};
  if (type == "error") return server::Error{w.message.value_or("")};
  if (type == "pong") return server::Pong{};
  throw ProtocolError::unknownType(std::move(w.type));
}

}  // namespace

ProtocolError::ProtocolError(Kind kind, std::string value)
    : DecodeError((kind == Kind::unknownType ? "unknownType(\"" : "missingField(\"") + value +
                  "\")"),
      kind_(kind),
      value_(std::move(value)) {}
ProtocolError ProtocolError::unknownType(std::string type) {
  return ProtocolError(Kind::unknownType, std::move(type));
}
ProtocolError ProtocolError::missingField(std::string field) {
  return ProtocolError(Kind::missingField, std::move(field));
}

Bytes ClientMessage::encoded() const {
  return write(std::visit([](const auto& m) { return toWire(m); }, value));
}

ClientMessage ClientMessage::decode(ByteView bytes) {
  Wire wire = detail::JsonReader::shared().read(bytes);
  return clientFromWire(wire);
}

Bytes ServerMessage::encoded() const {
  return write(std::visit([](const auto& m) { return toWire(m); }, value));
}

ServerMessage ServerMessage::decode(ByteView bytes) {
  Wire wire = detail::JsonReader::shared().read(bytes);
  return serverFromWire(wire);
}

}  // namespace vorlane
