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

// The written form of every message is pinned by the canonical golden cases
// (protocol/cases/messages.json, GoldenCases.Messages); these are the ones a decode cannot give.
TEST(MessagesWrite, ClickCountIsWrittenAsHeld) {
  // The limit belongs to reading only.
  EXPECT_EQ(text(ClientMessage(client::Click{MouseButton::left, 7}).encoded()),
            R"({"button":"left","count":7,"type":"click"})");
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

// Defaults, limits, protocol and reader errors are golden cases (GoldenCases.Messages); these
// turn on how the text of a float or of bytes that are not UTF-8 is read.
TEST(MessagesRead, FloatsAtTheEdgesOfTheirRange) {
  const struct {
    std::string json;
    ClientMessage expected;
  } cases[] = {
      {R"({"type":"mouse_move","dx":18446744073709551615,"dy":0})",
       client::MouseMove{18446744073709551615.0, 0}},
      // Too small for a 64-bit float: zero, as on underflow elsewhere.
      {R"({"type":"mouse_move","dx":1e-400,"dy":-2.5e-99999})", client::MouseMove{0, 0}},
      {R"({"type":"mouse_move","dx":4e-320,"dy":0})", client::MouseMove{4e-320, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ClientMessage::decode(c.json), c.expected);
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

TEST(MessagesRead, ProtocolErrorsCarryKindAndValue) {
  try {
    ClientMessage::decode(R"({"type":"auth"})");
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e, ProtocolError::missingField("token"));
    EXPECT_EQ(e.kind(), ProtocolError::Kind::missingField);
    EXPECT_EQ(e.value(), "token");
  }
}

TEST(MessagesRead, TextThatIsNotUtf8IsAReaderError) {
  const std::string json = "{\"type\":\"ping\",\"text\":\"\xFF\"}";
  EXPECT_EQ(failureOf<ClientMessage>(json).kind, Failure::reader);
  EXPECT_EQ(failureOf<ServerMessage>(json).kind, Failure::reader);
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

TEST(MessagesFeatures, ReadAsSetsOfStringsOrNotAtAll) {
  const struct {
    std::string json;
    std::optional<Names> features;
  } cases[] = {
      {R"({"type":"auth","token":"t"})", std::nullopt},
      {R"({"type":"auth","token":"t","features":null})", std::nullopt},
      {R"({"type":"auth","token":"t","features":[]})", Names{}},
      {R"({"type":"auth","token":"t","features":["files","clip","files"]})",
       Names{"clip", "files"}},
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
