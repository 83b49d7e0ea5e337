#pragma once

// Control messages in both directions and their JSON codec.
//
// Writing puts down exactly what a message holds. Reading supplies defaults, clamps the click
// count and rejects incomplete messages: it throws `ProtocolError` when the JSON was read but
// does not make a message, and `ReaderError` (with the JSON reader's own text) when the bytes
// are not a JSON object of the expected shape. Both derive from `DecodeError`, whose `what()`
// is the textual form sent to the phone after "Bad message: ".
//
// A "features" list is a set: read and written sorted and without repeats, and written only when
// the message holds one.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlane/bytes.hpp"
#include "vorlane/protocol.hpp"

namespace vorlane {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON reader's own failure: malformed JSON, a missing or non-string "type", a member of the
// wrong kind. `what()` is the reader's text.
class ReaderError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

class ProtocolError : public DecodeError {
 public:
  enum class Kind { unknownType, missingField };

  static ProtocolError unknownType(std::string type);
  static ProtocolError missingField(std::string field);

  Kind kind() const { return kind_; }
  const std::string& value() const { return value_; }
  // `what()` gives the textual form, e.g. missingField("token").

  bool operator==(const ProtocolError& o) const { return kind_ == o.kind_ && value_ == o.value_; }

 private:
  ProtocolError(Kind kind, std::string value);
  Kind kind_;
  std::string value_;
};

namespace client {
struct Auth {
  std::string token;
  std::string clientName;
  // The extensions the client asks for; absent for a client that knows none.
  std::optional<std::vector<std::string>> features = std::nullopt;
  bool operator==(const Auth&) const = default;
};
struct PtyOpen {
  std::int64_t cols = 0;
  std::int64_t rows = 0;
  bool operator==(const PtyOpen&) const = default;
};
struct PtyResize {
  std::int64_t cols = 0;
  std::int64_t rows = 0;
  bool operator==(const PtyResize&) const = default;
};
struct ScreenStart {
  std::int64_t fps = 10;
  std::int64_t maxWidth = 1280;
  double quality = 0.5;
  // The display to stream, by the id of the "displays" extension; absent: the main display.
  std::optional<std::int64_t> display = std::nullopt;
  bool operator==(const ScreenStart&) const = default;
};
struct MouseMove {
  double dx = 0;
  double dy = 0;
  bool operator==(const MouseMove&) const = default;
};
struct MouseMoveTo {
  double x = 0;
  double y = 0;
  bool operator==(const MouseMoveTo&) const = default;
};
struct MouseButtonEvent {
  MouseButton button = MouseButton::left;
  bool down = false;
  bool operator==(const MouseButtonEvent&) const = default;
};
struct Click {
  MouseButton button = MouseButton::left;
  std::int64_t count = 1;
  bool operator==(const Click&) const = default;
};
struct Scroll {
  double dx = 0;
  double dy = 0;
  bool operator==(const Scroll&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Key {
  SpecialKey key = SpecialKey::returnKey;
  Modifiers modifiers;
  bool operator==(const Key&) const = default;
};
struct CharKey {
  std::string character;
  Modifiers modifiers;
  bool operator==(const CharKey&) const = default;
};
struct KeepAwake {
  bool on = false;
  bool operator==(const KeepAwake&) const = default;
};
struct PtyClose {
  bool operator==(const PtyClose&) const = default;
};
struct ScreenStop {
  bool operator==(const ScreenStop&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};
}  // namespace client

// Phone to agent. The alternatives are in declaration order of the protocol's cases.
struct ClientMessage {
  using Value =
      std::variant<client::Auth, client::PtyOpen, client::PtyResize, client::ScreenStart,
                   client::MouseMove, client::MouseMoveTo, client::MouseButtonEvent, client::Click,
                   client::Scroll, client::Text, client::Key, client::CharKey, client::KeepAwake,
                   client::PtyClose, client::ScreenStop, client::Ping>;
  Value value;

  template <typename T>
  ClientMessage(T v) : value(std::move(v)) {}

  // The JSON text; empty when the writer cannot represent it (a non-finite float).
  Bytes encoded() const;
  static ClientMessage decode(ByteView bytes);
  static ClientMessage decode(std::string_view text) { return decode(asBytes(text)); }

  bool operator==(const ClientMessage&) const = default;
};

namespace server {
struct AuthOK {
  std::string hostname = "Mac";
  std::string version;
  // The asked-for extensions the agent supports; set only for a client that asked.
  std::optional<std::vector<std::string>> features = std::nullopt;
  bool operator==(const AuthOK&) const = default;
};
struct AuthFailed {
  std::string reason;
  bool operator==(const AuthFailed&) const = default;
};
struct Status {
  bool keepAwake = false;
  bool accessibility = false;
  bool screenRecording = false;
  bool operator==(const Status&) const = default;
};
struct ScreenInfo {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const ScreenInfo&) const = default;
};
struct PtyExited {
  std::int64_t status = 0;
  bool operator==(const PtyExited&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
struct Pong {
  bool operator==(const Pong&) const = default;
};
}  // namespace server

// Agent to phone.
struct ServerMessage {
  using Value = std::variant<server::AuthOK, server::AuthFailed, server::Status, server::ScreenInfo,
                             server::PtyExited, server::Error, server::Pong>;
  Value value;

  template <typename T>
  ServerMessage(T v) : value(std::move(v)) {}

  Bytes encoded() const;
  static ServerMessage decode(ByteView bytes);
  static ServerMessage decode(std::string_view text) { return decode(asBytes(text)); }

  bool operator==(const ServerMessage&) const = default;
};

}  // namespace vorlane
