#include "state/agent_state.hpp"

#include <gtest/gtest.h>

#include "state/token.hpp"
#include "state_doubles.hpp"

namespace vorlane {
namespace {

using Property = AgentState::Property;

struct Rig {
  std::shared_ptr<test::ManualQueue> queue = std::make_shared<test::ManualQueue>();
  std::shared_ptr<test::MemorySettings> settings = std::make_shared<test::MemorySettings>();
  std::shared_ptr<test::MemoryCredentials> credentials =
      std::make_shared<test::MemoryCredentials>();
  test::FakePowerAssertions* power = nullptr;
  std::unique_ptr<KeepAwake> keepAwake;
  std::shared_ptr<test::FakePermissions> permissions = std::make_shared<test::FakePermissions>();
  std::shared_ptr<test::FakeLoginItem> loginItem = std::make_shared<test::FakeLoginItem>();
  std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
  std::vector<std::string> agentLog;
  std::vector<NetworkAddress> addresses{{"en0", "192.168.1.20"}};
  int addressCalls = 0;
  std::vector<std::string> events;  // what the server was asked, in order
  test::FakeServer* server = nullptr;
  std::shared_ptr<AgentServer> ownedServer;  // the app's part: the state holds it weakly
  std::uint16_t createdPort = 0;

  std::vector<std::string> certificatesUsed;  // fingerprints handed to the listener

  Rig() {
    // One certificate for every rig, already stored: the token's tests count only its writes.
    static const std::string stored = toStored(makeCertificate());
    credentials->values[std::string(certificateKey)] = stored;
    auto p = std::make_unique<test::FakePowerAssertions>();
    power = p.get();
    keepAwake = std::make_unique<KeepAwake>(std::move(p));
  }

  std::shared_ptr<AgentState> make() {
    AgentStateServices s;
    s.mainQueue = queue;
    s.settings = settings;
    s.credentials = credentials;
    s.keepAwake = keepAwake.get();
    s.permissions = std::make_shared<Permissions>(permissions);
    s.loginItem = loginItem;
    s.systemLog = log;
    s.log = [this](std::string_view line) { agentLog.emplace_back(line); };
    s.useCertificate = [this](const Certificate& c) { certificatesUsed.push_back(c.fingerprint); };
    s.currentAddresses = [this] {
      ++addressCalls;
      return addresses;
    };
    // As the app makes them: the state, then its server on the state's port, then the start.
    auto state = AgentState::create(std::move(s));
    createdPort = state->port();
    events.push_back("create");
    auto fake = std::make_shared<test::FakeServer>(state->port(), state, &events);
    server = fake.get();
    ownedServer = fake;
    state->start(fake);
    return state;
  }
};

bool inAlphabet(const std::string& token) {
  return token.find_first_not_of(tokenAlphabet) == std::string::npos;
}

TEST(AgentState, FirstStartMakesAndStoresATokenAndStartsTheServer) {
  Rig rig;
  rig.permissions->ax = true;
  auto state = rig.make();
  EXPECT_EQ(state->token().size(), 32u);
  EXPECT_TRUE(inAlphabet(state->token()));
  EXPECT_EQ(rig.credentials->values.at("token"), state->token());
  EXPECT_FALSE(state->keepAwake());
  EXPECT_TRUE(rig.power->created.empty());  // setEnabled(false) takes nothing
  EXPECT_EQ(rig.createdPort, 7878);
  // The server holds the token before it starts; refresh runs after.
  EXPECT_EQ((std::vector<std::string>{"create", "sync", "start"}), rig.events);
  EXPECT_EQ(rig.server->syncedToken, state->token());
  EXPECT_EQ(rig.addressCalls, 1);
  EXPECT_EQ(state->addresses(), rig.addresses);
  EXPECT_TRUE(state->accessibilityGranted());
  EXPECT_FALSE(state->screenRecordingGranted());
  EXPECT_EQ(state->serverStatus(), ServerStatus::starting());
  EXPECT_EQ(rig.queue->interval, std::chrono::milliseconds(3000));
}

TEST(AgentState, StoredTokenNeedsSixteenCodePoints) {
  struct Case {
    std::string stored;
    bool kept;
  };
  const Case cases[] = {
      {"0123456789abcdef", true},
      {"0123456789abcde", false},
      {"", false},
      // 15 characters but 30 bytes: too short however many bytes it has.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       false},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9",
       true},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.credentials->values["token"] = c.stored;
    auto state = rig.make();
    if (c.kept) {
      EXPECT_EQ(state->token(), c.stored);
      EXPECT_EQ(rig.credentials->writes, 0) << c.stored;
    } else {
      EXPECT_EQ(state->token().size(), 32u) << c.stored;
      EXPECT_EQ(rig.credentials->values.at("token"), state->token());
    }
  }
}

TEST(AgentState, TokenOnlyInSettingsMovesToTheCredentialStore) {
  Rig rig;
  rig.settings->strings["token"] = "from-the-settings-store";
  auto state = rig.make();
  EXPECT_EQ(state->token(), "from-the-settings-store");
  EXPECT_EQ(rig.credentials->values.at("token"), "from-the-settings-store");
  EXPECT_FALSE(rig.settings->string("token"));
}

TEST(AgentState, CredentialStoreWinsAndTheSettingsCopyIsRemoved) {
  Rig rig;
  rig.credentials->values["token"] = "protected-token-value";
  rig.settings->strings["token"] = "stale-settings-token";
  auto state = rig.make();
  EXPECT_EQ(state->token(), "protected-token-value");
  EXPECT_FALSE(rig.settings->string("token"));
}

TEST(AgentState, SettingsTokenStaysWhenTheCredentialStoreRefusesIt) {
  Rig rig;
  rig.credentials->failWrites = true;
  rig.settings->strings["token"] = "from-the-settings-store";
  auto state = rig.make();
  EXPECT_EQ(state->token(), "from-the-settings-store");
  EXPECT_EQ(rig.settings->string("token"), "from-the-settings-store");
  EXPECT_TRUE(rig.agentLog.empty());  // still kept, where it was
}

TEST(AgentState, ATokenThatCannotBeStoredIsServedAndSaidOnceEachTime) {
  Rig rig;
  rig.credentials->failWrites = true;
  auto state = rig.make();
  EXPECT_EQ(state->token().size(), 32u);
  const std::vector<std::string> said = {
      "Vorlane: cannot store the pairing token: /memory/token: No space left on device; a phone "
      "paired now cannot reconnect once the agent restarts"};
  EXPECT_EQ(rig.agentLog, said);
  rig.queue->tick();
  rig.queue->drain();
  EXPECT_EQ(rig.agentLog, said);  // not again on every refresh

  // A regenerated token that is not saved is just as lost at the next start.
  auto before = state->token();
  state->regenerateToken();
  EXPECT_NE(state->token(), before);
  EXPECT_EQ(rig.agentLog.size(), 2u);
  EXPECT_EQ(rig.agentLog.back(), said.front());
  for (const auto& line : rig.agentLog) EXPECT_EQ(line.find(state->token()), std::string::npos);
}

TEST(AgentState, CertificateIsKeptServedAndRegeneratedWithoutDisconnecting) {
  Rig rig;
  const auto stored = rig.credentials->values.at(std::string(certificateKey));
  auto state = rig.make();
  EXPECT_EQ(state->certificate().fingerprint, certificateFromStored(stored)->fingerprint);
  EXPECT_EQ(rig.certificatesUsed, std::vector<std::string>{state->certificate().fingerprint});
  std::vector<Property> heard;
  state->addObserver([&](Property p) { heard.push_back(p); });
  rig.events.clear();
  state->regenerateCertificate();
  EXPECT_NE(state->certificate().fingerprint, rig.certificatesUsed.front());
  EXPECT_EQ(rig.certificatesUsed.back(), state->certificate().fingerprint);
  EXPECT_EQ(rig.credentials->values.at(std::string(certificateKey)),
            toStored(state->certificate()));
  EXPECT_EQ(heard, std::vector<Property>{Property::certificate});
  EXPECT_TRUE(rig.events.empty());  // open connections stay: theirs was agreed already

  rig.credentials->failWrites = true;
  state->regenerateCertificate();
  ASSERT_EQ(rig.agentLog.size(), 1u);
  EXPECT_EQ(rig.agentLog[0],
            "Vorlane: cannot store the encryption certificate: /memory/token: No space left on "
            "device; clients paired now must pair again once the agent restarts");
  EXPECT_TRUE(state->certificateNotKept());
  EXPECT_EQ(rig.agentLog[0].find("PRIVATE KEY"), std::string::npos);
}

TEST(AgentState, FirstStartMakesAndStoresACertificate) {
  Rig rig;
  rig.credentials->values.clear();
  auto state = rig.make();
  auto stored = certificateFromStored(rig.credentials->values.at(std::string(certificateKey)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, state->certificate());
}

TEST(AgentState, StoredKeepAwakeIsAppliedWithoutTheAfterSetAction) {
  Rig rig;
  rig.settings->booleans["keepAwake"] = true;
  auto state = rig.make();
  EXPECT_TRUE(state->keepAwake());
  EXPECT_EQ(rig.keepAwake->assertions().size(), 2u);
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "broadcast"), 0);
}

TEST(AgentState, SettingKeepAwakeStoresSwitchesAndBroadcastsEveryTime) {
  Rig rig;
  auto state = rig.make();
  std::vector<Property> seen;
  state->addObserver([&](Property p) { seen.push_back(p); });
  rig.events.clear();

  state->setKeepAwake(true);
  EXPECT_EQ(rig.settings->booleans.at("keepAwake"), true);
  EXPECT_EQ(rig.keepAwake->assertions().size(), 2u);
  state->setKeepAwake(true);  // unchanged: still stored, notified and sent
  EXPECT_EQ(rig.power->created.size(), 2u);
  state->setKeepAwake(false);
  EXPECT_EQ(rig.settings->booleans.at("keepAwake"), false);
  EXPECT_TRUE(rig.keepAwake->assertions().empty());

  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "broadcast"), 3);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Property::keepAwake), 3);
}

TEST(AgentState, ClientKeepAwakeRequestIsAppliedOnTheMainQueue) {
  Rig rig;
  auto state = rig.make();
  state->keepAwakeRequested(true);
  EXPECT_FALSE(state->keepAwake());  // posted, not applied yet
  rig.queue->drain();
  EXPECT_TRUE(state->keepAwake());
  EXPECT_EQ(rig.settings->booleans.at("keepAwake"), true);
}

TEST(AgentState, RefreshBroadcastsOnlyWhenAPermissionChanges) {
  Rig rig;
  auto state = rig.make();
  std::vector<Property> seen;
  state->addObserver([&](Property p) { seen.push_back(p); });
  rig.events.clear();

  state->refresh();
  EXPECT_TRUE(rig.events.empty());
  EXPECT_EQ((std::vector<Property>{Property::addresses, Property::launchAtLogin}), seen);

  seen.clear();
  rig.permissions->sr = true;
  rig.addresses.push_back({"utun3", "100.101.102.103"});
  state->refresh();
  EXPECT_TRUE(state->screenRecordingGranted());
  EXPECT_EQ(state->addresses().size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"sync", "broadcast"}), rig.events);
  EXPECT_EQ((std::vector<Property>{Property::addresses, Property::accessibilityGranted,
                                   Property::screenRecordingGranted, Property::launchAtLogin}),
            seen);

  rig.events.clear();
  state->refresh();
  EXPECT_TRUE(rig.events.empty());
}

TEST(AgentState, TimerTickPostsARefreshThatOutlivingStateIgnores) {
  Rig rig;
  auto state = rig.make();
  ASSERT_TRUE(rig.queue->tick);
  rig.queue->tick();
  EXPECT_EQ(rig.addressCalls, 1);  // only posted so far
  rig.queue->drain();
  EXPECT_EQ(rig.addressCalls, 2);

  rig.queue->tick();
  state.reset();
  rig.queue->drain();  // must not touch the gone state
  EXPECT_EQ(rig.addressCalls, 2);
}

TEST(AgentState, RegenerateStoresTheNewTokenBeforeDisconnecting) {
  Rig rig;
  auto state = rig.make();
  auto old = state->token();
  rig.events.clear();
  state->regenerateToken();
  EXPECT_NE(state->token(), old);
  EXPECT_EQ(rig.credentials->values.at("token"), state->token());
  EXPECT_EQ((std::vector<std::string>{"sync", "disconnectAll"}), rig.events);
  EXPECT_EQ(rig.server->syncedToken, state->token());
}

// What `pair` learns from the running agent: an observer of the token already sees whether the
// new one was stored.
TEST(AgentState, ATokenThatCannotBeStoredSaysWhyUntilOneIsStored) {
  Rig rig;
  rig.credentials->failWrites = true;
  auto state = rig.make();
  EXPECT_EQ(state->tokenNotKept(), "/memory/token: No space left on device");
  std::vector<std::optional<std::string>> seen;
  state->addObserver([&](AgentState::Property property) {
    if (property == AgentState::Property::token) seen.push_back(state->tokenNotKept());
  });
  state->regenerateToken();
  rig.credentials->failWrites = false;
  state->regenerateToken();
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"/memory/token: No space left on device",
                                                           std::nullopt}));
  EXPECT_FALSE(state->tokenNotKept());
}

// The app owns the server; once it is gone the state's settings still apply and reach no one.
TEST(AgentState, NeverKeepsTheServerAlive) {
  Rig rig;
  auto state = rig.make();
  std::weak_ptr<AgentServer> server = rig.ownedServer;
  rig.ownedServer.reset();
  EXPECT_TRUE(server.expired());
  rig.events.clear();
  state->setKeepAwake(true);
  EXPECT_EQ(rig.settings->booleans.at("keepAwake"), true);
  state->regenerateToken();
  EXPECT_EQ(rig.credentials->values.at("token"), state->token());
  rig.permissions->sr = true;
  state->refresh();
  EXPECT_TRUE(state->screenRecordingGranted());
  EXPECT_TRUE(rig.events.empty());
}

TEST(AgentState, LaunchAtLoginFollowsTheLoginItemAndLogsFailures) {
  Rig rig;
  auto state = rig.make();
  state->setLaunchAtLogin(true);
  EXPECT_TRUE(state->launchAtLogin());
  EXPECT_TRUE(rig.log->lines.empty());

  rig.loginItem->on = false;
  rig.loginItem->error = "Permission denied";
  state->setLaunchAtLogin(true);
  EXPECT_FALSE(state->launchAtLogin());
  EXPECT_EQ((std::vector<std::string>{"Vorlane: launch at login failed: Permission denied"}),
            rig.log->lines);
}

TEST(AgentState, ServerReportsApplyOnTheMainQueueInOrder) {
  Rig rig;
  auto state = rig.make();
  std::vector<std::optional<std::string>> clients;
  state->addObserver([&](Property p) {
    if (p == Property::connectedClient) clients.push_back(state->connectedClient());
  });
  state->serverStatusChanged(ServerStatus::listening(7878));
  // A displacement: the old client goes, then the new one arrives.
  state->clientChanged(std::nullopt);
  state->clientChanged("Phone B");
  EXPECT_EQ(state->serverStatus(), ServerStatus::starting());
  rig.queue->drain();
  EXPECT_EQ(state->serverStatus(), ServerStatus::listening(7878));
  EXPECT_EQ((std::vector<std::optional<std::string>>{std::nullopt, "Phone B"}), clients);
  EXPECT_EQ(state->connectedClient(), "Phone B");
}

TEST(AgentState, ReportsFromAnotherThreadArriveInPostingOrder) {
  Rig rig;
  auto state = rig.make();
  std::thread server([&] {
    for (int i = 0; i < 100; ++i) state->clientChanged("client " + std::to_string(i));
  });
  server.join();
  std::vector<std::string> seen;
  state->addObserver([&](Property p) {
    if (p == Property::connectedClient) seen.push_back(*state->connectedClient());
  });
  rig.queue->drain();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], "client " + std::to_string(i));
}

}  // namespace
}  // namespace vorlane
