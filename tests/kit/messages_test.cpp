#include "vorlane/messages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorlane {
namespace {

std::string text(const Bytes& bytes) {
  return std::string(asText(bytes));
}

// The exception a decode throws, as its dynamic type and text.
struct Failure {
  enum { none, reader, protocol } kind = none;
  std::string what;
};

template <typename Message>
Failure failureOf(std::string_view json) {
  try {
    Message::decode(json);
  } catch (const ProtocolError& e) {
    return {Failure::protocol, e.what()};
  } catch (const ReaderError& e) {
    return {Failure::reader, e.what()};
  }
  return {};
}

TEST(MessagesWrite, WorkedExamplesByteForByte) {
  const struct {
    ClientMessage message;
    std::string json;
  } clientCases[] = {
      {client::PtyOpen{80, 24}, R"({"cols":80,"rows":24,"type":"pty_open"})"},
      {client::ScreenStart{10, 1280, 0.5},
       R"({"fps":10,"max_width":1280,"quality":0.5,"type":"screen_start"})"},
      {client::MouseButtonEvent{MouseButton::left, true},
       R"({"button":"left","down":true,"type":"mouse_button"})"},
      {client::Click{MouseButton::right, 2}, R"({"button":"right","count":2,"type":"click"})"},
      {client::Key{SpecialKey::pageDown, Modifiers::shift},
       R"({"key":"page_down","modifiers":8,"type":"key"})"},
      {client::CharKey{"c", Modifiers::command}, R"({"modifiers":1,"text":"c","type":"char_key"})"},
      {client::KeepAwake{true}, R"({"on":true,"type":"keep_awake"})"},
      {client::Ping{}, R"({"type":"ping"})"},
      // Written as held: the clamp belongs to reading only; empty values are still written.
      {client::Click{MouseButton::left, 7}, R"({"button":"left","count":7,"type":"click"})"},
      {client::Key{SpecialKey::tab, Modifiers{}}, R"({"key":"tab","modifiers":0,"type":"key"})"},
      {client::Auth{"tok", ""}, R"({"client_name":"","token":"tok","type":"auth"})"},
      {client::Text{""}, R"({"text":"","type":"text"})"},
      {client::MouseMove{-3, 1.25}, R"({"dx":-3,"dy":1.25,"type":"mouse_move"})"},
  };
  for (const auto& c : clientCases) EXPECT_EQ(text(c.message.encoded()), c.json);

  const struct {
    ServerMessage message;
    std::string json;
  } serverCases[] = {
      {server::AuthFailed{"Wrong token"}, R"({"reason":"Wrong token","type":"auth_failed"})"},
      {server::Status{false, true, true},
       R"({"accessibility":true,"on":false,"screen_recording":true,"type":"status"})"},
      {server::ScreenInfo{1512, 982}, R"({"height":982,"type":"screen_info","width":1512})"},
      {server::PtyExited{0}, R"({"status":0,"type":"pty_exited"})"},
      {server::Pong{}, R"({"type":"pong"})"},
      {server::AuthOK{"studio", "1"}, R"({"hostname":"studio","type":"auth_ok","version":"1"})"},
  };
  for (const auto& c : serverCases) EXPECT_EQ(text(c.message.encoded()), c.json);
}

TEST(MessagesWrite, StringsAreEscapedAndAlwaysValidJson) {
  const ServerMessage m = server::Error{"a\"b\\c\n\t\x01/é\xFFz"};
  EXPECT_EQ(text(m.encoded()),
            "{\"message\":\"a\\\"b\\\\c\\n\\t\\u0001/é\xEF\xBF\xBDz\",\"type\":\"error\"}");
  // The malformed byte became U+FFFD, so the text reads back.
  EXPECT_EQ(ServerMessage::decode(m.encoded()),
            ServerMessage(server::Error{"a\"b\\c\n\t\x01/é\uFFFDz"}));
}

TEST(MessagesWrite, NonFiniteFloatGivesEmptyBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ClientMessage cases[] = {client::MouseMove{inf, 0}, client::MouseMoveTo{0, nan},
                                 client::Scroll{-inf, 1}, client::ScreenStart{10, 1280, nan}};
  for (const auto& m : cases) EXPECT_TRUE(m.encoded().empty());
}

TEST(MessagesRead, DefaultsClampAndAbsentMembers) {
  const struct {
    std::string json;
    ClientMessage expected;
  } cases[] = {
      {R"({"type":"screen_start"})", client::ScreenStart{10, 1280, 0.5}},
      {R"({"type":"screen_start","fps":0,"max_width":-1,"quality":7})",
       client::ScreenStart{0, -1, 7}},
      {R"({"type":"scroll"})", client::Scroll{0, 0}},
      {R"({"type":"click","button":"left","count":7})", client::Click{MouseButton::left, 3}},
      {R"({"type":"click","button":"left","count":0})", client::Click{MouseButton::left, 1}},
      {R"({"type":"click","button":"right","count":-5})", client::Click{MouseButton::right, 1}},
      {R"({"type":"click","button":"left","count":2})", client::Click{MouseButton::left, 2}},
      {R"({"type":"click","button":"left"})", client::Click{MouseButton::left, 1}},
      {R"({"type":"auth","token":"t"})", client::Auth{"t", ""}},
      {R"({"type":"key","key":"return"})", client::Key{SpecialKey::returnKey, Modifiers{}}},
      {R"({"type":"key","key":"delete","modifiers":16})",
       client::Key{SpecialKey::deleteKey, Modifiers(16)}},
      {R"({"type":"char_key","text":"ab","modifiers":5})", client::CharKey{"ab", Modifiers(5)}},
      {R"({"type":"text","text":""})", client::Text{""}},
      {R"({"type":"ping","extra":[1,{"cols":"x"}],"Type":3})", client::Ping{}},
      {R"({"type":"ping","cols":null})", client::Ping{}},
      {R"( {"type" : "keep_awake", "on" : false} )", client::KeepAwake{false}},
      // Floats read as written; integers are taken in float fields.
      {R"({"type":"mouse_move_to","x":0.1,"y":1})", client::MouseMoveTo{0.1, 1}},
      {R"({"type":"mouse_move","dx":1e2,"dy":-0.000001})", client::MouseMove{100, -0.000001}},
      {R"({"type":"mouse_move","dx":18446744073709551615,"dy":0})",
       client::MouseMove{18446744073709551615.0, 0}},
      // Too small for a 64-bit float: zero, as on underflow elsewhere.
      {R"({"type":"mouse_move","dx":1e-400,"dy":-2.5e-99999})", client::MouseMove{0, 0}},
      {R"({"type":"mouse_move","dx":4e-320,"dy":0})", client::MouseMove{4e-320, 0}},
      {R"({"type":"pty_open","cols":-9223372036854775808,"rows":9223372036854775807})",
       client::PtyOpen{std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max()}},
      // Duplicates: the last one wins.
      {R"({"type":"text","text":"a","text":"b"})", client::Text{"b"}},
      {R"({"type":"text","text":"a","TEXT":"b"})", client::Text{"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ClientMessage::decode(c.json), c.expected);
  }

  const struct {
    std::string json;
    ServerMessage expected;
  } serverCases[] = {
      {R"({"type":"auth_ok"})", server::AuthOK{"Mac", ""}},
      {R"({"type":"status","on":true})", server::Status{true, false, false}},
      {R"({"type":"auth_failed"})", server::AuthFailed{""}},
      {R"({"type":"pty_exited"})", server::PtyExited{0}},
      {R"({"type":"error"})", server::Error{""}},
      {R"({"type":"pong","hostname":null})", server::Pong{}},
  };
  for (const auto& c : serverCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ServerMessage::decode(c.json), c.expected);
  }
}

TEST(MessagesRead, SnakeCaseKeyConversion) {
  const struct {
    std::string key;
    bool matchesClientName;
  } cases[] = {
      {"client_name", true},     {"CLIENT_NAME", true},   {"Client_Name", true},
      {"client__name", true},    {"clientName", true},    {"clientname", false},
      {"_client_name", false},   {"client_name_", false}, {"client name", false},
      {"__clientName__", false}, {"ClientName", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto m = ClientMessage::decode(R"({"type":"auth","token":"t",")" + c.key + R"(":"P"})");
    EXPECT_EQ(std::get<client::Auth>(m.value).clientName, c.matchesClientName ? "P" : "");
  }
  // A single piece is left unchanged, so a capitalised type key matches nothing.
  EXPECT_EQ(failureOf<ClientMessage>(R"({"TYPE":"ping"})").kind, Failure::reader);
  EXPECT_EQ(ClientMessage::decode(R"({"type":"screen_start","MAX_WIDTH":640})"),
            ClientMessage(client::ScreenStart{10, 640, 0.5}));
  EXPECT_EQ(ServerMessage::decode(R"({"type":"status","screenRecording":true})"),
            ServerMessage(server::Status{false, false, true}));
}

TEST(MessagesRead, ProtocolErrors) {
  const struct {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"type":"click","button":"middle"})", R"(missingField("button"))"},
      {R"({"type":"mouse_button","down":true})", R"(missingField("button"))"},
      {R"({"type":"mouse_button","button":"left"})", R"(missingField("down"))"},
      {R"({"type":"key","key":"enter"})", R"(missingField("key"))"},
      {R"({"type":"key","key":"Return"})", R"(missingField("key"))"},
      {R"({"type":"char_key","key":"a"})", R"(missingField("text"))"},
      {R"({"type":"text"})", R"(missingField("text"))"},
      {R"({"type":"pty_open"})", R"(missingField("cols"))"},
      {R"({"type":"pty_open","cols":80})", R"(missingField("rows"))"},
      {R"({"type":"pty_resize","rows":80})", R"(missingField("cols"))"},
      {R"({"type":"auth","client_name":"Phone"})", R"(missingField("token"))"},
      {R"({"type":"keep_awake","on":null})", R"(missingField("on"))"},
      {R"({"type":"mouse_move","dy":1})", R"(missingField("dx"))"},
      {R"({"type":"mouse_move_to","x":1})", R"(missingField("y"))"},
      {R"({"type":"pong"})", R"(unknownType("pong"))"},
      {R"({"type":"Ping"})", R"(unknownType("Ping"))"},
      {R"({"type":" ping"})", R"(unknownType(" ping"))"},
      {R"({"type":""})", R"(unknownType(""))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto f = failureOf<ClientMessage>(c.json);
    EXPECT_EQ(f.kind, Failure::protocol);
    EXPECT_EQ(f.what, c.error);
  }
  EXPECT_EQ(failureOf<ServerMessage>(R"({"type":"ping"})").what, R"(unknownType("ping"))");
  EXPECT_EQ(failureOf<ServerMessage>(R"({"type":"screen_info","height":1})").what,
            R"(missingField("width"))");
  EXPECT_EQ(failureOf<ServerMessage>(R"({"type":"screen_info","width":1})").what,
            R"(missingField("height"))");

  try {
    ClientMessage::decode(R"({"type":"auth"})");
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e, ProtocolError::missingField("token"));
    EXPECT_EQ(e.kind(), ProtocolError::Kind::missingField);
    EXPECT_EQ(e.value(), "token");
  }
}

TEST(MessagesRead, ReaderErrorsFailTheWholeCall) {
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"("ping")",
      "null",
      "42",
      R"({"type":"ping"} x)",
      R"({"type":"ping",})",
      R"({"type":"ping"/*c*/})",
      R"({"cols":80,"rows":24})",  // no "type": the reader's error, not missingField
      R"({"type":null})",
      R"({"type":1})",
      R"({"type":["ping"]})",
      R"({"type":"ping","cols":"80"})",  // wrong kind in a field ping does not use
      R"({"type":"ping","cols":80.5})",
      R"({"type":"ping","cols":80.0})",
      R"({"type":"ping","cols":8e1})",
      R"({"type":"ping","cols":9223372036854775808})",
      R"({"type":"ping","cols":-9223372036854775809})",
      R"({"type":"ping","cols":123456789012345678901234567890})",
      R"({"type":"ping","dx":"1"})",
      R"({"type":"ping","dx":true})",
      R"({"type":"ping","dx":1e999})",
      R"({"type":"ping","on":1})",
      R"({"type":"ping","on":"true"})",
      R"({"type":"ping","token":5})",
      R"({"type":"ping","token":{}})",
      R"({"type":"ping","client_name":[]})",
      R"({"type":"ping","modifiers":true})",
      "{\"type\":\"ping\",\"text\":\"\xFF\"}",  // not UTF-8
      std::string(40, '[') + std::string(40, ']'),
      R"({"type":"ping","extra":)" + std::string(40, '[') + std::string(40, ']') + "}",
  };
  for (const auto& json : cases) {
    SCOPED_TRACE(json);
    const auto client = failureOf<ClientMessage>(json);
    EXPECT_EQ(client.kind, Failure::reader);
    EXPECT_FALSE(client.what.empty());
    EXPECT_EQ(failureOf<ServerMessage>(json).kind, Failure::reader);
  }
}

TEST(MessagesRead, ReaderErrorTextsNameTheProblem) {
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","cols":"80"})").what,
            R"("cols" must be an integer, not a string)");
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","max_width":1e400})").what,
            R"("max_width" must be an integer, not a fraction or exponent)");
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","dx":-1e400})").what,
            R"("dx" is too large for a 64-bit float)");
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","count":99999999999999999999})").what,
            R"("count" is outside the signed 64-bit integer range)");
  EXPECT_EQ(failureOf<ClientMessage>("{}").what, R"("type" is missing)");
  EXPECT_EQ(failureOf<ClientMessage>("[1]").what, "a message must be a JSON object");
}

using Names = std::vector<std::string>;

TEST(MessagesFeatures, WrittenSortedOnceAndOnlyWhenPresent) {
  // Without a list both messages are what clients that know no extension have always seen.
  EXPECT_EQ(text(ClientMessage(client::Auth{"tok", "P"}).encoded()),
            R"({"client_name":"P","token":"tok","type":"auth"})");
  EXPECT_EQ(text(ServerMessage(server::AuthOK{"desk", "1"}).encoded()),
            R"({"hostname":"desk","type":"auth_ok","version":"1"})");

  EXPECT_EQ(text(ClientMessage(client::Auth{"tok", "P", Names{"b", "a", "b"}}).encoded()),
            R"({"client_name":"P","features":["a","b"],"token":"tok","type":"auth"})");
  // An empty answer is still an answer: the client asked, and nothing it named is supported.
  EXPECT_EQ(text(ServerMessage(server::AuthOK{"desk", "1", Names{}}).encoded()),
            R"({"features":[],"hostname":"desk","type":"auth_ok","version":"1"})");
  EXPECT_EQ(text(ServerMessage(server::AuthOK{"d", "1", Names{"z\"", "a"}}).encoded()),
            R"({"features":["a","z\""],"hostname":"d","type":"auth_ok","version":"1"})");
}

TEST(MessagesFeatures, ReadAsListsOfStringsOrNotAtAll) {
  const struct {
    std::string json;
    std::optional<Names> features;
  } cases[] = {
      {R"({"type":"auth","token":"t"})", std::nullopt},
      {R"({"type":"auth","token":"t","features":null})", std::nullopt},
      {R"({"type":"auth","token":"t","features":[]})", Names{}},
      {R"({"type":"auth","token":"t","features":["clip","files","clip"]})",
       Names{"clip", "files", "clip"}},
      {R"({"type":"auth","token":"t","features":["a\u00e9"]})", Names{"a\u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(std::get<client::Auth>(ClientMessage::decode(c.json).value).features, c.features);
  }
  EXPECT_EQ(ServerMessage::decode(R"({"type":"auth_ok","features":["x"]})"),
            ServerMessage(server::AuthOK{"Mac", "", Names{"x"}}));

  // Like every other member, one of the wrong kind fails the message whatever its type.
  for (const std::string value : {R"("clip")", "1", "true", "{}", "[1]", "[null]", R"([["a"]])",
                                  R"(["a",{}])", R"(["a",false])"}) {
    const std::string json = R"({"type":"ping","features":)" + value + "}";
    SCOPED_TRACE(json);
    EXPECT_EQ(failureOf<ClientMessage>(json).kind, Failure::reader);
  }
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","features":[1]})").what,
            R"("features" must be a list of strings, not a number)");
  EXPECT_EQ(failureOf<ClientMessage>(R"({"type":"ping","features":"a"})").what,
            R"("features" must be a list of strings, not a string)");
  // Members after a list are read as usual.
  EXPECT_EQ(ClientMessage::decode(R"({"features":["a"],"type":"auth","token":"t","extra":[1]})"),
            ClientMessage(client::Auth{"t", "", Names{"a"}}));
}

std::vector<ClientMessage> everyClientMessage() {
  return {client::Auth{"s3cr3t+&=\"\\", "Ana's phone ☎", Names{"a", "b\n"}},
          client::PtyOpen{80, 24},
          client::PtyResize{-1, std::numeric_limits<std::int64_t>::max()},
          client::ScreenStart{30, 3840, 0.95},
          client::MouseMove{0.1, -1e-300},
          client::MouseMoveTo{1.0 / 3.0, 0.9999999999999999},
          client::MouseButtonEvent{MouseButton::right, false},
          client::Click{MouseButton::left, 3},
          client::Scroll{-12.5, 1e300},
          client::Text{std::string("line\nnext\ttab \0 nul 🙂", 24)},
          client::Key{SpecialKey::forwardDelete, Modifiers{Modifiers::command, Modifiers::shift}},
          client::CharKey{"é", Modifiers(std::numeric_limits<std::int64_t>::min())},
          client::KeepAwake{true},
          client::PtyClose{},
          client::ScreenStop{},
          client::Ping{}};
}

TEST(MessagesRoundTrip, EveryClientMessage) {
  const auto messages = everyClientMessage();
  ASSERT_EQ(messages.size(), std::variant_size_v<ClientMessage::Value>);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].value.index(), i);
    const Bytes bytes = messages[i].encoded();
    SCOPED_TRACE(text(bytes));
    EXPECT_EQ(ClientMessage::decode(bytes), messages[i]);
  }
  for (const auto key : SpecialKeys::allCases) {
    const ClientMessage m = client::Key{key, Modifiers::option};
    EXPECT_EQ(ClientMessage::decode(m.encoded()), m);
  }
}

TEST(MessagesRoundTrip, EveryServerMessage) {
  const std::vector<ServerMessage> messages = {server::AuthOK{"Ana's \"Mac\"", "1", Names{"x"}},
                                               server::AuthFailed{"Timed out"},
                                               server::Status{true, false, true},
                                               server::ScreenInfo{1440, 900},
                                               server::PtyExited{-9},
                                               server::Error{"Bad message: x"},
                                               server::Pong{}};
  ASSERT_EQ(messages.size(), std::variant_size_v<ServerMessage::Value>);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].value.index(), i);
    EXPECT_EQ(ServerMessage::decode(messages[i].encoded()), messages[i]);
  }
}

}  // namespace
}  // namespace vorlane
