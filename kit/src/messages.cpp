// Placeholder until the codec lands: it links but decodes nothing.
#include "vorlane/messages.hpp"

namespace vorlane {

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
  return {};
}
ClientMessage ClientMessage::decode(ByteView) {
  throw ReaderError("codec not built yet");
}
Bytes ServerMessage::encoded() const {
  return {};
}
ServerMessage ServerMessage::decode(ByteView) {
  throw ReaderError("codec not built yet");
}

}  // namespace vorlane
