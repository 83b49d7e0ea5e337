// The "run" and "companion" extensions: the codec against itself and against their entries in
// protocol/schema.json, and what a malformed message is answered with.

#include "vorlane/run_protocol.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "protocol_files.hpp"
#include "vorlane/features.hpp"

namespace vorlane {
namespace {

namespace json = boost::json;
using protocol_files::schema;
using protocol_files::str;

const json::object& entry(std::string_view name) {
  for (const auto& e : schema().at("extensions").at("registry").as_array())
    if (str(e.at("name")) == name) return e.as_object();
  throw std::runtime_error("no extension " + std::string(name));
}

std::string typeOf(const Bytes& encoded) {
  return str(json::parse(asText(encoded)).at("type"));
}

// Every member key a message of `type` may carry, as the schema lists them.
std::set<std::string> schemaKeys(std::string_view direction, const std::string& type) {
  for (const auto& m : entry("run").at(direction).as_array()) {
    if (str(m.at("type")) != type) continue;
    std::set<std::string> keys{"type"};
    for (const auto& member : m.at("members").as_array()) keys.insert(str(member.at("key")));
    return keys;
  }
  return {};
}

std::set<std::string> keysOf(const Bytes& encoded) {
  std::set<std::string> keys;
  const auto value = json::parse(asText(encoded));
  for (const auto& [key, _] : value.as_object()) keys.insert(std::string(key));
  return keys;
}

const run::Start fullStart{7, {"sh", "-c", "echo hi"}, "work", {"A=1"}, true, 100, 40};

TEST(RunSchema, MessagesChannelsAndTextsAgreeWithTheSchema) {
  const std::vector<run::ClientMessage> client{fullStart, run::Resize{7, 90, 30}, run::Signal{7, 2},
                                               run::StdinClose{7}};
  const std::vector<run::ServerMessage> server{run::Exit{7, 3, 9}, run::Error{7, "no"}};
  std::set<std::string> clientTypes, serverTypes;
  for (const auto& m : entry("run").at("client").as_array()) clientTypes.insert(str(m.at("type")));
  for (const auto& m : entry("run").at("server").as_array()) serverTypes.insert(str(m.at("type")));
  std::set<std::string> encodedClient, encodedServer;
  for (const auto& m : client) {
    auto bytes = run::encode(m);
    encodedClient.insert(typeOf(bytes));
    // A message with every member set carries only keys the schema names.
    for (const auto& key : keysOf(bytes))
      EXPECT_TRUE(schemaKeys("client", typeOf(bytes)).contains(key)) << key;
  }
  for (const auto& m : server) {
    auto bytes = run::encode(m);
    encodedServer.insert(typeOf(bytes));
    EXPECT_EQ(keysOf(bytes), schemaKeys("server", typeOf(bytes)));
  }
  EXPECT_EQ(encodedClient, clientTypes);
  EXPECT_EQ(encodedServer, serverTypes);
  EXPECT_EQ(keysOf(run::encode(fullStart)), schemaKeys("client", "run_start"));

  const std::map<std::string, std::uint8_t> kit{{"runStdin", run::stdinChannel},
                                                {"runStdout", run::stdoutChannel},
                                                {"runStderr", run::stderrChannel}};
  const auto& channels = entry("run").at("channels").as_array();
  ASSERT_EQ(channels.size(), kit.size());
  for (const auto& c : channels) EXPECT_EQ(kit.at(str(c.at("name"))), c.at("value").as_int64());
  // No extension channel may take a channel of the base protocol.
  for (const auto& c : schema().at("channels").as_array())
    for (const auto& [_, value] : kit) EXPECT_NE(c.at("value").as_int64(), value);

  EXPECT_EQ(str(entry("companion").at("texts").at("tooManyCompanions").at("text")),
            tooManyCompanions);
  EXPECT_EQ(str(entry("companion").at("name")), companionFeature);
}

TEST(RunMessages, WrittenSortedAndCompactAndReadBack) {
  EXPECT_EQ(asText(run::encode(run::ClientMessage{run::Start{1, {"ls"}, {}, {}, false, 80, 24}})),
            R"({"argv":["ls"],"id":1,"type":"run_start"})");
  EXPECT_EQ(asText(run::encode(run::ServerMessage{run::Exit{2, {}, 15}})),
            R"({"id":2,"signal":15,"type":"run_exit"})");
  for (const run::ClientMessage& m :
       {run::ClientMessage{fullStart}, run::ClientMessage{run::Resize{4294967295u, 10, 4}},
        run::ClientMessage{run::Signal{3, 9}}, run::ClientMessage{run::StdinClose{5}}}) {
    auto decoded = run::decodeClient(run::encode(m));
    ASSERT_TRUE(decoded.message) << decoded.error;
    EXPECT_EQ(*decoded.message, m);
  }
  for (const run::ServerMessage& m :
       {run::ServerMessage{run::Exit{1, 0, {}}}, run::ServerMessage{run::Error{9, "too many"}}}) {
    EXPECT_EQ(run::decodeServer(run::encode(m)), m);
  }
  // Messages of the base protocol are none of this extension's.
  EXPECT_FALSE(run::decodeServer(asBytes(R"({"type":"pong"})")));
}

TEST(RunMessages, AFaultyMessageIsRefusedWithItsIdWhereOneIsReadable) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {R"({"type":"run_start","id":1})", 1},                      // no argv
      {R"({"type":"run_start","id":1,"argv":[]})", 1},            // empty argv
      {R"({"type":"run_start","id":1,"argv":["a\u0000b"]})", 1},  // NUL would cut it short
      {R"({"type":"run_start","id":1,"argv":["ls",2]})", 1},      // not a string
      {R"({"type":"run_start","id":1,"argv":["ls"],"pty":"yes"})", 1},
      {R"({"type":"run_start","id":1,"argv":["ls"],"cols":1.5})", 1},
      {R"({"type":"run_signal","id":1})", 1},
      {R"({"type":"run_resize","id":1,"cols":80})", 1},
      {R"({"type":"run_start","argv":["ls"]})", std::nullopt},  // no id
      {R"({"type":"run_start","id":0,"argv":["ls"]})", std::nullopt},
      {R"({"type":"run_start","id":4294967296,"argv":["ls"]})", std::nullopt},
      {R"({"type":"run_start","id":"1","argv":["ls"]})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"type":"run_start","id":1,)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = run::decodeClient(asBytes(c.text));
    EXPECT_FALSE(decoded.message) << c.text;
    EXPECT_FALSE(decoded.error.empty()) << c.text;
    EXPECT_EQ(decoded.id, c.id) << c.text;
  }
}

TEST(RunFrames, CarryTheIdBigEndianBeforeTheData) {
  const Bytes frame = run::encodeFrame(run::stdoutChannel, 0x01020304, asBytes("hi"));
  EXPECT_EQ(frame, (Bytes{17, 1, 2, 3, 4, 'h', 'i'}));
  auto decoded = run::decodeFrame(frame);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channel, run::stdoutChannel);
  EXPECT_EQ(decoded->id, 0x01020304u);
  EXPECT_EQ(asText(decoded->data), "hi");
  // An id alone is a frame without data; shorter, or on another channel, none of ours.
  EXPECT_TRUE(run::decodeFrame(Bytes{16, 0, 0, 0, 1}));
  EXPECT_FALSE(run::decodeFrame(Bytes{16, 0, 0, 1}));
  EXPECT_FALSE(run::decodeFrame(Bytes{1, 0, 0, 0, 1, 'x'}));
  EXPECT_FALSE(run::decodeFrame(Bytes{}));
}

}  // namespace
}  // namespace vorlane
