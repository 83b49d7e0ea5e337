#include "vorlane/clipboard_messages.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "vorlane/messages.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane::clipboard {
namespace {

Bytes toBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Members in key order: "text" sorts before "type".
Bytes message(std::string_view type, const std::string_view* text) {
  boost::json::object object;
  if (text) object["text"] = *text;
  object["type"] = type;
  return toBytes(boost::json::serialize(object));
}

boost::json::object objectOf(ByteView json) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  options.max_depth = protocol::limits::jsonDepth;
  auto value = boost::json::parse(
      std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), ec, {}, options);
  if (ec) throw ReaderError(ec.message());
  if (!value.is_object()) throw ReaderError("the message is not a JSON object");
  return std::move(value.as_object());
}

}  // namespace

Bytes encodeSet(std::string_view text) {
  return message(type::set, &text);
}

Bytes encodeGet() {
  return message(type::get, nullptr);
}

Bytes encodeText(std::string_view text) {
  return message(type::text, &text);
}

Bytes encodeSetOk() {
  return message(type::setOk, nullptr);
}

std::string typeOf(ByteView json) {
  try {
    auto object = objectOf(json);
    const auto* type = object.if_contains("type");
    if (!type || !type->is_string()) return {};
    return std::string(type->as_string());
  } catch (const ReaderError&) {
    return {};
  }
}

std::string textOf(ByteView json, bool required) {
  auto object = objectOf(json);
  const auto* text = object.if_contains("text");
  if (!text || text->is_null()) {
    if (required) throw ProtocolError::missingField("text");
    return {};
  }
  if (!text->is_string()) throw ReaderError("\"text\" is not a string");
  return std::string(text->as_string());
}

}  // namespace vorlane::clipboard
