// Companion connections: admitted beside the active client without displacing it, reaching
// only the services meant for them, at most four at once, and ended with a new token.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_server.hpp"
#include "server/message_router.hpp"
#include "status/status_service.hpp"
#include "vorlane/features.hpp"

namespace vorlane::test {
namespace {

// Answers its own message type with its name; serves companions or not.
class NamedService final : public FeatureService {
 public:
  NamedService(std::string type, bool companions)
      : type_(std::move(type)), companions_(companions) {}
  bool servesCompanions() const override { return companions_; }
  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override {
    router.onText(type_,
                  [&link, type = type_](ByteView) { link.sendMessage(server::Error{type}); });
    return std::make_shared<ServiceSession>();
  }

 private:
  const std::string type_;
  const bool companions_;
};

ServerFeatures twoServices() {
  ServerFeatures features;
  features.services = {
      [](const ServiceContext&) { return std::make_shared<NamedService>("for_active", false); },
      [](const ServiceContext&) { return std::make_shared<NamedService>("for_all", true); },
      StatusService::factory()};
  return features;
}

const client::Auth kCompanionAuth{MemoryServer::token, "script",
                                  std::vector<std::string>{std::string(companionFeature)}};

struct Companions : MemoryServer {
  Companions() : MemoryServer(twoServices()) {}

  // Another connection on its own in-memory transport.
  std::shared_ptr<MemoryTransport> connect() {
    auto transport = std::make_shared<MemoryTransport>();
    onQueue([&] { others.push_back(server->accept(transport)); });
    return transport;
  }
  void deliverOn(MemoryTransport& t, const ClientMessage& m) {
    onQueue([&] { ASSERT_TRUE(t.deliver(MessageKind::text, m.encoded())); });
  }
  void deliverTextOn(MemoryTransport& t, std::string_view text) {
    onQueue([&] { ASSERT_TRUE(t.deliver(MessageKind::text, Bytes(text.begin(), text.end()))); });
  }
  std::vector<ServerMessage> textsOf(MemoryTransport& t) {
    std::vector<ServerMessage> out;
    onQueue([&] {
      for (const auto& s : t.sent)
        if (s.kind == MessageKind::text) out.push_back(ServerMessage::decode(s.data));
    });
    return out;
  }
  std::size_t companionCount() {
    std::size_t count = 0;
    onQueue([&] { count = server->companionCount(); });
    return count;
  }
  ~Companions() {
    onQueue([&] { others.clear(); });
  }

  std::vector<std::shared_ptr<ClientConnection>> others;
};

const ServerMessage kAnswerForAll{server::Error{"for_all"}};
const ServerMessage kUnknownForActive{server::Error{R"(Bad message: unknownType("for_active"))"}};

TEST(Companion, JoinsBesideTheActiveClientAndDisplacesNobody) {
  Companions m;
  m.authenticate();  // the phone: the active client
  auto script = m.connect();
  m.deliverOn(*script, kCompanionAuth);
  auto texts = m.textsOf(*script);
  ASSERT_EQ(texts.size(), 2u);
  const auto* ok = std::get_if<server::AuthOK>(&texts[0].value);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->features, std::vector<std::string>{std::string(companionFeature)});
  EXPECT_TRUE(std::holds_alternative<server::Status>(texts[1].value));
  m.onQueue([&] {
    EXPECT_EQ(m.server->activeClient(), m.connection.get());
    EXPECT_FALSE(m.transport->cancelled);
    EXPECT_FALSE(m.connection->isClosed());
  });
  // The phone heard nothing of it, and the state saw one client only.
  EXPECT_EQ(m.texts().size(), 2u);
  EXPECT_EQ(m.delegate->clients(), (std::vector<std::optional<std::string>>{"Phone"}));

  // A phone that connects afterwards displaces the phone, never the companion.
  auto phone = m.connect();
  m.deliverOn(*phone, client::Auth{MemoryServer::token, "Other phone"});
  EXPECT_TRUE(m.transport->cancelled);
  m.onQueue([&] { EXPECT_FALSE(script->cancelled); });
  EXPECT_EQ(m.companionCount(), 1u);
}

TEST(Companion, ReachesOnlyTheServicesThatServeCompanions) {
  Companions m;
  auto script = m.connect();
  m.deliverOn(*script, kCompanionAuth);
  m.deliverTextOn(*script, R"({"type":"for_active"})");
  m.deliverTextOn(*script, R"({"type":"for_all"})");
  // Its liveness check is answered although no service of the base protocol serves it; the
  // rest of the base protocol goes nowhere.
  m.deliverOn(*script, client::Ping{});
  m.deliverOn(*script, client::KeepAwake{true});
  auto texts = m.textsOf(*script);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[2], kUnknownForActive);
  EXPECT_EQ(texts[3], kAnswerForAll);
  EXPECT_EQ(texts[4], ServerMessage{server::Pong{}});
  m.onQueue([] {});
  EXPECT_TRUE(m.delegate->keepAwakeRequests().empty());
  // Without a phone there is still no active client: the companion is not one.
  m.onQueue([&] { EXPECT_EQ(m.server->activeClient(), nullptr); });
  EXPECT_TRUE(m.delegate->clients().empty());

  // The active client gets both.
  m.authenticate();
  const std::string_view forActive = R"({"type":"for_active"})";
  m.deliverText(Bytes(forActive.begin(), forActive.end()));
  EXPECT_EQ(m.texts().back(), (ServerMessage{server::Error{"for_active"}}));
}

TEST(Companion, AtMostFourAtOnceAndAPlaceFreedIsTakenAgain) {
  Companions m;
  std::vector<std::shared_ptr<MemoryTransport>> scripts;
  for (int i = 0; i < 4; ++i) {
    scripts.push_back(m.connect());
    m.deliverOn(*scripts.back(), kCompanionAuth);
  }
  EXPECT_EQ(m.companionCount(), 4u);
  auto fifth = m.connect();
  m.deliverOn(*fifth, kCompanionAuth);
  EXPECT_EQ(m.textsOf(*fifth),
            std::vector<ServerMessage>{server::Error{std::string(tooManyCompanions)}});
  m.onQueue([&] { EXPECT_TRUE(fifth->cancelled); });
  EXPECT_EQ(m.companionCount(), 4u);

  m.onQueue([&] { m.others[0]->close(); });
  EXPECT_EQ(m.companionCount(), 3u);
  auto again = m.connect();
  m.deliverOn(*again, kCompanionAuth);
  EXPECT_EQ(m.textsOf(*again).size(), 2u);
  EXPECT_EQ(m.companionCount(), 4u);
}

TEST(Companion, ANewTokenEndsCompanionsToo) {
  Companions m;
  auto script = m.connect();
  m.deliverOn(*script, kCompanionAuth);
  m.handle->disconnectAll();
  m.onQueue([] {});  // the close was posted after the copy
  m.onQueue([&] { EXPECT_TRUE(script->cancelled); });
  EXPECT_EQ(m.companionCount(), 0u);
}

}  // namespace
}  // namespace vorlane::test
