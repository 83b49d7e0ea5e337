#include "state/network_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace vorlane {
namespace {

constexpr unsigned kUp = IFF_UP;
constexpr unsigned kUpLoopback = IFF_UP | IFF_LOOPBACK;

// Owns the socket addresses the entries point at.
class Fixture {
 public:
  Fixture& v4(std::string name, unsigned flags, const char* ip) {
    auto& a = v4_.emplace_back();
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    entries.push_back({std::move(name), flags, reinterpret_cast<sockaddr*>(&a)});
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
      .v4("en0", kUp, "192.168.1.20")
      .v6("en0", kUp, "fe80::1")
      .v4("utun3", kUp, "100.101.102.103")
      .v4("bridge100", kUp, "192.168.64.1")
      .v4("en1", 0, "10.0.0.2")
      .v4("en5", kUp, "169.254.7.9");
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

TEST(NetworkAddress, OrderIsPlainTextByInterfaceWithinGroups) {
  Fixture f;
  f.v4("en2", kUp, "10.0.0.5")
      .v4("en10", kUp, "10.0.1.5")
      .v4("en0", kUp, "100.64.0.1")  // overlay, even on an "en" interface
      .v4("bridge0", kUp, "10.0.2.5")
      .v4("En9", kUp, "10.0.3.5");  // the prefix test is case-sensitive
  EXPECT_EQ((List{{"en10", "10.0.1.5"},
                  {"en2", "10.0.0.5"},
                  {"En9", "10.0.3.5"},
                  {"bridge0", "10.0.2.5"},
                  {"en0", "100.64.0.1"}}),
            usableAddresses(f.entries));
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
