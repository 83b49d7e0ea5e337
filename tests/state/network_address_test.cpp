#include "state/network_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <tuple>

namespace vorlane {
namespace {

constexpr unsigned kUp = IFF_UP;
constexpr unsigned kUpLoopback = IFF_UP | IFF_LOOPBACK;

// Owns the socket addresses the entries point at.
class Fixture {
 public:
  Fixture& v4(std::string name, unsigned flags, const char* ip,
              InterfaceKind kind = InterfaceKind::other) {
    auto& a = v4_.emplace_back();
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    entries.push_back({std::move(name), flags, reinterpret_cast<sockaddr*>(&a), kind});
    return *this;
  }
  Fixture& v6(std::string name, unsigned flags, const char* ip) {
    auto& a = v6_.emplace_back();
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, ip, &a.sin6_addr);
    entries.push_back({std::move(name), flags, reinterpret_cast<sockaddr*>(&a)});
    return *this;
  }
  Fixture& none(std::string name, unsigned flags) {
    entries.push_back({std::move(name), flags, nullptr});
    return *this;
  }
  std::vector<InterfaceAddressEntry> entries;

 private:
  std::deque<sockaddr_in> v4_;
  std::deque<sockaddr_in6> v6_;
};

using List = std::vector<NetworkAddress>;

TEST(NetworkAddress, TheSevenInterfaceExample) {
  Fixture f;
  f.v4("lo0", kUpLoopback, "127.0.0.1")
      .v4("en0", kUp, "192.168.1.20", InterfaceKind::wired)
      .v6("en0", kUp, "fe80::1")
      .v4("utun3", kUp, "100.101.102.103")
      .v4("bridge100", kUp, "192.168.64.1")
      .v4("en1", 0, "10.0.0.2", InterfaceKind::wired)
      .v4("en5", kUp, "169.254.7.9", InterfaceKind::wired);
  EXPECT_EQ(
      (List{{"en0", "192.168.1.20"}, {"bridge100", "192.168.64.1"}, {"utun3", "100.101.102.103"}}),
      usableAddresses(f.entries));
}

TEST(NetworkAddress, SkipRules) {
  Fixture f;
  f.none("en0", kUp)
      .v4("en1", IFF_UP | IFF_RUNNING | IFF_BROADCAST, "10.0.0.1")  // other flags don't matter
      .v4("en2", IFF_RUNNING, "10.0.0.2")                           // running but not up
      .v4("lo", kUpLoopback, "10.0.0.3")                            // loopback, any address
      .v4("en3", kUp, "169.254.0.1")
      .v4("en4", kUp, "169.25.0.1");  // not link-local: only the exact prefix counts
  EXPECT_EQ((List{{"en1", "10.0.0.1"}, {"en4", "169.25.0.1"}}), usableAddresses(f.entries));
}

TEST(NetworkAddress, OrderIsByGroupThenPlainTextByInterface) {
  using K = InterfaceKind;
  Fixture f;
  f.v4("docker0", kUp, "172.17.0.1", K::containerHost)
      .v4("wlp2s0", kUp, "192.168.1.21", K::wireless)
      .v4("virbr0", kUp, "192.168.122.1", K::containerHost)
      .v4("tailscale0", kUp, "100.101.102.103")
      .v4("br-4f2a", kUp, "172.18.0.1", K::containerHost)
      .v4("wg0", kUp, "10.8.0.2")
      .v4("enp3s0", kUp, "192.168.1.20", K::wired)
      .v4("br0", kUp, "192.168.2.5", K::holdsDevice)
      .v4("eth10", kUp, "10.0.1.5", K::wired)
      .v4("eth2", kUp, "10.0.0.5", K::wired)       // plain text: eth10 before eth2
      .v4("enp0s1", kUp, "100.64.0.1", K::wired);  // Tailscale, even on a device
  EXPECT_EQ((List{{"br0", "192.168.2.5"},
                  {"enp3s0", "192.168.1.20"},
                  {"eth10", "10.0.1.5"},
                  {"eth2", "10.0.0.5"},
                  {"wlp2s0", "192.168.1.21"},
                  {"wg0", "10.8.0.2"},
                  {"enp0s1", "100.64.0.1"},
                  {"tailscale0", "100.101.102.103"},
                  {"br-4f2a", "172.18.0.1"},
                  {"docker0", "172.17.0.1"},
                  {"virbr0", "192.168.122.1"}}),
            usableAddresses(f.entries));
}

TEST(NetworkAddress, ClassificationFromWhatTheProbeReads) {
  using K = InterfaceKind;
  auto card = [](bool wireless) {
    InterfaceFacts facts;
    facts.physical = true;
    facts.wireless = wireless;
    return facts;
  };
  auto holding = [](std::vector<std::string> members) {
    InterfaceFacts facts;
    facts.members = std::move(members);
    return facts;
  };
  const InterfaceFactsMap facts = {
      {"enp3s0", card(false)},
      {"wlp2s0", card(true)},
      {"eno1", card(false)},
      {"eno2", card(false)},
      {"br0", holding({"eno1"})},          // the LAN on a bridge
      {"bond0", holding({"eno2"})},        // a bond of devices
      {"br1", holding({"bond0"})},         // a bridge holding that bond
      {"br-lan", holding({"bond0"})},      // holding a device beats the name
      {"br-4f2a", holding({"veth1a2b"})},  // a container network
      {"docker0", {}},
      {"veth1a2b", {}},
      {"virbr0", holding({"virbr0-nic"})},
      {"virbr0-nic", {}},
      {"tailscale0", {}},
      {"loopy", holding({"loopy"})},  // a member loop ends
  };

  const std::pair<const char*, K> cases[] = {
      {"enp3s0", K::wired},
      {"wlp2s0", K::wireless},
      {"br0", K::holdsDevice},
      {"bond0", K::holdsDevice},
      {"br1", K::holdsDevice},
      {"br-lan", K::holdsDevice},
      {"br-4f2a", K::containerHost},
      {"docker0", K::containerHost},
      {"veth1a2b", K::containerHost},
      {"virbr0", K::containerHost},
      {"cni0", K::containerHost},
      {"flannel.1", K::containerHost},
      {"podman0", K::containerHost},
      {"lxcbr0", K::containerHost},
      {"lxdbr0", K::containerHost},
      {"vboxnet0", K::containerHost},
      {"vmnet8", K::containerHost},
      {"tailscale0", K::other},
      {"wg0", K::other},
      {"loopy", K::other},
      {"unknown9", K::other},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(classifyInterface(name, facts), expected) << name;
}

TEST(NetworkAddress, Labels) {
  using K = InterfaceKind;
  const std::tuple<NetworkAddress, const char*> cases[] = {
      {{"wlp2s0", "192.168.1.21", K::wireless}, "Wi-Fi"},
      {{"enp3s0", "192.168.1.20", K::wired}, "Ethernet"},
      {{"br0", "192.168.2.5", K::holdsDevice}, "br0"},
      {{"docker0", "172.17.0.1", K::containerHost}, "docker0"},
      {{"tailscale0", "100.101.102.103", K::other}, "Tailscale"},
      {{"wlp2s0", "100.64.0.7", K::wireless}, "Tailscale"},
  };
  for (const auto& [address, label] : cases) EXPECT_EQ(addressLabel(address), label);
}

TEST(NetworkAddress, DuplicatesAreKeptInEnumerationOrder) {
  Fixture f;
  f.v4("en0", kUp, "192.168.1.21")
      .v4("wlan0", kUp, "10.1.1.1")
      .v4("en0", kUp, "192.168.1.20")
      .v4("en1", kUp, "192.168.1.20");
  auto result = usableAddresses(f.entries);
  EXPECT_EQ((List{{"en0", "192.168.1.21"},
                  {"en0", "192.168.1.20"},
                  {"en1", "192.168.1.20"},
                  {"wlan0", "10.1.1.1"}}),
            result);
  EXPECT_EQ(result[0].id(), "en0192.168.1.21");
  EXPECT_NE(result[0].id(), result[1].id());
}

TEST(NetworkAddress, NothingUsableGivesAnEmptyList) {
  Fixture f;
  f.v4("lo", kUpLoopback, "127.0.0.1").v6("eth0", kUp, "2001:db8::1").v4("eth1", 0, "10.0.0.1");
  EXPECT_TRUE(usableAddresses(f.entries).empty());
  EXPECT_TRUE(usableAddresses({}).empty());
}

TEST(NetworkAddress, TailscaleRangeIsJudgedOnTheText) {
  const std::pair<const char*, bool> cases[] = {
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.101.102.103", true},
      {"100.63.255.255", false},
      {"100.128.0.1", false},
      {"10.64.0.1", false},
      {"100.64.1", false},
      {"100.64.1.2.3", false},
      {"100..64.1.2", true},
      {".100.64.1.2.", true},
      {"100.64.x.1.2", true},
      {"100.64.1.2x", false},
      {"", false},
  };
  for (auto [ip, expected] : cases)
    EXPECT_EQ(NetworkAddress({"en0", ip}).isTailscale(), expected) << ip;
}

}  // namespace
}  // namespace vorlane
