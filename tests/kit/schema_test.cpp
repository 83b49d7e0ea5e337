// The kit's hand-written vocabulary and codec against protocol/schema.json: a message, member,
// key name, modifier bit or channel that one of them has and the other lacks fails here.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "protocol_files.hpp"
#include "snake_case.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/messages.hpp"
#include "wire_fields.hpp"

namespace vorlane {
namespace {

namespace json = boost::json;
using protocol_files::schema;
using protocol_files::str;

const json::array& list(std::string_view name) {
  return schema().at(name).as_array();
}

TEST(Schema, SpecialKeysInOrderWithTheirNames) {
  const auto& keys = schema().at("enums").at("SpecialKey").as_array();
  ASSERT_EQ(keys.size(), SpecialKeys::allCases.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(rawValue(SpecialKeys::allCases[i]), str(keys[i].at("raw")));
  }
}

TEST(Schema, MouseButtons) {
  const auto& buttons = schema().at("enums").at("MouseButton").as_array();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(rawValue(MouseButton::left), str(buttons[0].at("raw")));
  EXPECT_EQ(rawValue(MouseButton::right), str(buttons[1].at("raw")));
}

TEST(Schema, ModifierBits) {
  const std::map<std::string, Modifiers> kit{{"command", Modifiers::command},
                                             {"option", Modifiers::option},
                                             {"control", Modifiers::control},
                                             {"shift", Modifiers::shift}};
  ASSERT_EQ(list("modifiers").size(), kit.size());
  for (const auto& m : list("modifiers")) {
    EXPECT_EQ(kit.at(str(m.at("name"))).rawValue(), m.at("bit").as_int64());
  }
}

TEST(Schema, ChannelsAndNoOthers) {
  const std::map<std::string, Channel> kit{{"ptyOutput", Channel::ptyOutput},
                                           {"ptyInput", Channel::ptyInput},
                                           {"screenFrame", Channel::screenFrame}};
  std::set<int> values;
  for (const auto& c : list("channels")) {
    EXPECT_EQ(static_cast<int>(kit.at(str(c.at("name")))), c.at("value").as_int64());
    values.insert(static_cast<int>(c.at("value").as_int64()));
  }
  for (int raw = 0; raw < 256; ++raw) {
    EXPECT_EQ(channelFromRaw(static_cast<std::uint8_t>(raw)).has_value(), values.count(raw) > 0)
        << raw;
  }
}

TEST(Schema, WireFieldsWithTheirKeysAndKinds) {
  // In the order of the alternatives of detail::WireMember.
  const std::string kinds[] = {"string", "string", "integer", "float", "boolean", "string_list"};
  const auto& fields = list("fields");
  ASSERT_EQ(fields.size(), Wire::codingKeys.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(Wire::codingKeys[i]);
    EXPECT_EQ(Wire::codingKeys[i], str(fields[i].at("name")));
    EXPECT_EQ(detail::convertToSnakeCase(Wire::codingKeys[i]), str(fields[i].at("key")));
    EXPECT_EQ(kinds[detail::kWireMembers[i].index()], str(fields[i].at("kind")));
  }
}

std::string keyOf(std::string_view field) {
  for (const auto& f : list("fields")) {
    if (f.at("name").as_string() == field) return str(f.at("key"));
  }
  throw std::runtime_error("no field " + std::string(field));
}

// A value of the member's kind that the reader accepts.
json::value sample(const json::object& member) {
  if (const auto* e = member.if_contains("enum")) {
    return schema().at("enums").at(e->as_string()).as_array()[0].at("raw");
  }
  const std::string field = str(member.at("field"));
  for (const auto& f : list("fields")) {
    if (f.at("name").as_string() != field) continue;
    const auto kind = f.at("kind").as_string();
    if (kind == "string") return "s";
    if (kind == "integer") return 2;
    if (kind == "float") return 0.25;
    if (kind == "boolean") return true;
    return json::array{"a"};
  }
  throw std::runtime_error("no field " + field);
}

// Every message of one direction, in schema order: its type decodes to the alternative of the
// same index; the members it writes are those the schema lists (optional ones only when set);
// required members, enumerations, defaults and limits behave as listed.
template <typename Message>
void checkDirection(std::string_view direction) {
  const auto& messages = list(direction);
  ASSERT_EQ(messages.size(), std::variant_size_v<typename Message::Value>);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i].as_object();
    const std::string type = str(m.at("type"));
    SCOPED_TRACE(type);
    json::object minimal{{"type", type}};
    std::set<std::string> written{"type"};
    for (const auto& v : m.at("members").as_array()) {
      const auto& member = v.as_object();
      const std::string key = keyOf(member.at("field").as_string());
      if (member.contains("required")) minimal[key] = sample(member);
      if (!member.contains("optional")) written.insert(key);
    }
    const Message decoded = Message::decode(json::serialize(minimal));
    EXPECT_EQ(decoded.value.index(), i);
    const auto encoded = json::parse(asText(decoded.encoded())).as_object();
    std::set<std::string> keys;
    for (const auto& [key, value] : encoded) keys.insert(std::string(key));
    EXPECT_EQ(keys, written);

    for (const auto& v : m.at("members").as_array()) {
      const auto& member = v.as_object();
      const std::string field = str(member.at("field"));
      const std::string key = keyOf(field);
      if (const auto* fallback = member.if_contains("default")) {
        EXPECT_TRUE(protocol_files::sameJson(encoded.at(key), *fallback)) << key;
      }
      auto without = minimal;
      if (member.contains("required")) {
        without.erase(key);
        try {
          Message::decode(json::serialize(without));
          ADD_FAILURE() << key << " is not required";
        } catch (const ProtocolError& e) {
          EXPECT_EQ(e, ProtocolError::missingField(field));
        }
      }
      if (member.contains("enum")) {
        without[key] = "no such name";
        EXPECT_THROW(Message::decode(json::serialize(without)), ProtocolError) << key;
      }
      if (const auto* clamp = member.if_contains("clamp")) {
        const auto& limit = schema().at("limits").at(clamp->as_string()).as_object();
        for (const auto* end : {"min", "max"}) {
          auto beyond = minimal;
          const auto bound = limit.at(end).as_int64();
          beyond[key] = bound + (std::string_view(end) == "min" ? -5 : 5);
          const auto read = json::parse(asText(Message::decode(json::serialize(beyond)).encoded()));
          EXPECT_EQ(read.at(key).as_int64(), bound) << key << " " << end;
        }
      }
    }
  }
}

TEST(Schema, ClientMessages) {
  checkDirection<ClientMessage>("client");
}

TEST(Schema, ServerMessages) {
  checkDirection<ServerMessage>("server");
}

}  // namespace
}  // namespace vorlane
