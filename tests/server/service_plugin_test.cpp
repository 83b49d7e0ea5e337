// A feature written here, with a message type and a binary channel of its own, plugs into the
// server through the features the app hands in; and one that is an extension reaches only a
// connection granted it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_server.hpp"
#include "server/message_router.hpp"

namespace vorlane::test {
namespace {

constexpr std::uint8_t kEchoChannel = 9;

// Answers "echo" with its own text and a frame on channel 9 with the same payload.
class EchoService final : public FeatureService {
 public:
  explicit EchoService(std::string extension) : extension_(std::move(extension)) {}

  std::string extension() const override { return extension_; }

  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override {
    auto session = std::make_shared<Session>(*this);
    router.onText("echo",
                  [&link](ByteView text) { link.sendText(Bytes(text.begin(), text.end())); });
    router.onChannel(kEchoChannel,
                     [&link](ByteView payload) { link.sendFrame(kEchoChannel, payload); });
    ++opened;
    return session;
  }

  int opened = 0;
  int closed = 0;

 private:
  struct Session final : ServiceSession {
    explicit Session(EchoService& service) : service(service) {}
    void closed() override { ++service.closed; }
    EchoService& service;
  };

  const std::string extension_;
};

struct Plugged {
  explicit Plugged(std::string extension = {}) {
    ServerFeatures features;
    features.services = {[this, extension](const ServiceContext&) {
      echo = std::make_shared<EchoService>(extension);
      return echo;
    }};
    memory.emplace(std::move(features));
  }
  ~Plugged() {
    memory->onQueue([&] { echo.reset(); });
  }

  std::shared_ptr<EchoService> echo;
  std::optional<MemoryServer> memory;
};

const std::string kEcho = R"({"type":"echo","words":["a","b"]})";
const ServerMessage kUnknownEcho{server::Error{R"(Bad message: unknownType("echo"))"}};

TEST(ServicePlugin, ItsMessageTypeAndChannelReachItOnceAuthenticated) {
  Plugged plugged;
  MemoryServer& m = *plugged.memory;
  // Before authentication the type is unknown, as any other, and the channel goes nowhere.
  m.deliverText(Bytes(kEcho.begin(), kEcho.end()));
  m.deliverBinary(Bytes{kEchoChannel, 'x'});
  EXPECT_EQ(m.texts(), std::vector<ServerMessage>{kUnknownEcho});
  m.deliver(client::Auth{MemoryServer::token, "Phone"});
  m.deliverText(Bytes(kEcho.begin(), kEcho.end()));
  m.deliverBinary(Bytes{kEchoChannel, 'h', 'i'});
  m.deliver(client::Ping{});  // no service of this agent handles it: ignored
  auto sent = m.sent();
  ASSERT_EQ(sent.size(), 5u);  // the error, auth_ok, status, then the service's answers
  EXPECT_EQ(sent[3].kind, MessageKind::text);
  EXPECT_EQ(asText(sent[3].data), kEcho);
  EXPECT_EQ(sent[4].kind, MessageKind::binary);
  EXPECT_EQ(sent[4].data, (Bytes{kEchoChannel, 'h', 'i'}));
  m.onQueue([&] {
    EXPECT_EQ(plugged.echo->opened, 1);
    m.connection->close();
    m.connection->close();
    EXPECT_EQ(plugged.echo->closed, 1);
  });
}

TEST(ServicePlugin, AnExtensionIsRoutedOnlyWhereGranted) {
  Plugged plugged("echo");
  MemoryServer& m = *plugged.memory;
  EXPECT_EQ(m.server->offeredFeatures(), (std::vector<std::string>{"companion", "echo"}));
  // A client of the original protocol asks for nothing: "echo" is as unknown to it as before.
  m.authenticate();
  m.deliverText(Bytes(kEcho.begin(), kEcho.end()));
  m.deliverBinary(Bytes{kEchoChannel, 'x'});
  auto texts = m.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], kUnknownEcho);
  EXPECT_EQ(m.sent().size(), 3u);
  m.onQueue([&] {
    EXPECT_EQ(plugged.echo->opened, 0);
    // A connection granted the extension gets the service's routes.
    MessageRouter router;
    auto sessions = m.server->openSessions(*m.connection, router, {"echo"}, false);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_NE(router.textHandler("echo"), nullptr);
    MessageRouter ungranted;
    EXPECT_TRUE(m.server->openSessions(*m.connection, ungranted, {"other"}, false).empty());
    EXPECT_EQ(ungranted.textHandler("echo"), nullptr);
  });
}

TEST(ServicePlugin, AClientThatAsksForTheExtensionIsGrantedItInAuthOk) {
  Plugged plugged("echo");
  MemoryServer& m = *plugged.memory;
  m.deliver(client::Auth{MemoryServer::token, "Phone", std::vector<std::string>{"video", "echo"}});
  m.deliverText(Bytes(kEcho.begin(), kEcho.end()));
  m.deliverBinary(Bytes{kEchoChannel, 'h', 'i'});
  auto sent = m.sent();
  ASSERT_EQ(sent.size(), 4u);  // auth_ok, status, then the service's answers
  const auto ok = ServerMessage::decode(sent[0].data);
  const auto* authOk = std::get_if<server::AuthOK>(&ok.value);
  ASSERT_NE(authOk, nullptr);
  EXPECT_EQ(authOk->features, std::vector<std::string>{"echo"});
  EXPECT_EQ(asText(sent[2].data), kEcho);
  EXPECT_EQ(sent[3].data, (Bytes{kEchoChannel, 'h', 'i'}));
  m.onQueue([&] { EXPECT_EQ(plugged.echo->opened, 1); });
}

}  // namespace
}  // namespace vorlane::test
