// The notice of each client that takes control, over a real AgentState fed as the server
// feeds it, with the desktop's notifications recorded.

#include "notify/connect_notices.hpp"

#include <gtest/gtest.h>

#include "../state/state_doubles.hpp"
#include "notify_doubles.hpp"

namespace vorlane {
namespace {

using test::Notice;

struct Rig {
  std::shared_ptr<test::ManualQueue> queue = std::make_shared<test::ManualQueue>();
  std::shared_ptr<test::MemorySettings> settings = std::make_shared<test::MemorySettings>();
  std::unique_ptr<KeepAwake> keepAwake =
      std::make_unique<KeepAwake>(std::make_unique<test::FakePowerAssertions>());
  std::shared_ptr<std::vector<Notice>> seen = std::make_shared<std::vector<Notice>>();
  std::shared_ptr<AgentState> state;
  std::vector<std::string> serverEvents;
  std::shared_ptr<AgentServer> server;

  Rig() {
    AgentStateServices s;
    s.mainQueue = queue;
    s.settings = settings;
    s.credentials = std::make_shared<test::MemoryCredentials>();
    s.keepAwake = keepAwake.get();
    s.permissions = std::make_shared<Permissions>(std::make_shared<test::FakePermissions>());
    s.loginItem = std::make_shared<test::FakeLoginItem>();
    s.systemLog = std::make_shared<test::RecordingLog>();
    s.currentAddresses = [] { return std::vector<NetworkAddress>{}; };
    state = AgentState::create(std::move(s));
    server = std::make_shared<test::FakeServer>(state->port(), state, &serverEvents);
    state->start(server);
  }
  std::unique_ptr<ConnectNotices> notices() {
    return std::make_unique<ConnectNotices>(state, settings,
                                            std::make_unique<test::RecordingNotifier>(seen));
  }
  void client(std::optional<std::string> name, std::string address = {}) {
    state->clientChanged(std::move(name), std::move(address));
    queue->drain();
  }
};

TEST(ConnectNotices, EachClientThatTakesControlIsNamedWithItsAddressOnce) {
  Rig rig;
  auto notices = rig.notices();
  rig.client("Test Phone", "192.168.1.31");
  // The state publishes every set: the same client again is no new connection.
  rig.client("Test Phone", "192.168.1.31");
  ASSERT_EQ(*rig.seen, (std::vector<Notice>{{"Test Phone connected",
                                             "From 192.168.1.31. It can now see and control "
                                             "this computer."}}));
  // Leaving says nothing; coming back, and a takeover (no client, then the new one), do.
  rig.client(std::nullopt);
  rig.client("Test Phone", "192.168.1.31");
  rig.client(std::nullopt);
  rig.client("Laptop", "fd00::7");
  ASSERT_EQ(rig.seen->size(), 3u);
  EXPECT_EQ(rig.seen->at(1).summary, "Test Phone connected");
  EXPECT_EQ(rig.seen->at(2), (Notice{"Laptop connected",
                                     "From fd00::7. It can now see and control this computer."}));
  // A report without an address still names the client.
  rig.client(std::nullopt);
  rig.client("Tablet");
  EXPECT_EQ(rig.seen->back(),
            (Notice{"Tablet connected", "It can now see and control this computer."}));
}

TEST(ConnectNotices, TheSettingIsOnUntilTurnedOffAndIsStored) {
  Rig rig;
  auto notices = rig.notices();
  EXPECT_TRUE(notices->enabled());
  notices->setEnabled(false);
  EXPECT_EQ(rig.settings->boolean("notifyOnConnect"), false);
  rig.client("Test Phone", "192.168.1.31");
  EXPECT_TRUE(rig.seen->empty());

  // The next run reads it back; turned on again, the next connection is told.
  rig.client(std::nullopt);
  notices = rig.notices();
  EXPECT_FALSE(notices->enabled());
  notices->setEnabled(true);
  rig.client("Test Phone", "192.168.1.31");
  EXPECT_EQ(rig.seen->size(), 1u);
}

TEST(ConnectNotices, AClientAlreadyConnectedWhenTheyStartIsNoNewConnection) {
  Rig rig;
  rig.client("Test Phone", "192.168.1.31");
  auto notices = rig.notices();
  rig.client("Test Phone", "192.168.1.31");
  EXPECT_TRUE(rig.seen->empty());
}

TEST(ConnectNotices, ANameTheClientChoseIsShownAsOneLineOfPlainText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Phone", "Phone"},
      {"Ph\x1b]0;owned\x07one", "Ph ]0;owned one"},
      {"two\nlines\r", "two lines "},
      {std::string("nul\0byte", 8), "nul byte"},
      {"del\x7f", "del "},
      {"c1\xc2\x9b"
       "31m",
       "c1 31m"},  // U+009B, the one-byte CSI
      {"Zo\xc3\xab's \xf0\x9f\x93\xb1", "Zo\xc3\xab's \xf0\x9f\x93\xb1"},  // kept as written
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(printableName(name), shown) << name;
}

}  // namespace
}  // namespace vorlane
