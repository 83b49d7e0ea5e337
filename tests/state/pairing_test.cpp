#include "state/pairing.hpp"

#include <gtest/gtest.h>

namespace vorlane {
namespace {

using K = InterfaceKind;

TEST(Pairing, NotesNameEachHostWithItsLabel) {
  Pairing pairing({{"wlp2s0", "192.168.1.20", K::wireless}, {"tailscale0", "100.101.102.103"}},
                  7878, "T", "Desk");
  EXPECT_EQ(pairing.hostLines(), (std::vector<std::string>{"1. 192.168.1.20 \u00b7 Wi-Fi",
                                                           "2. 100.101.102.103 \u00b7 Tailscale"}));
  EXPECT_TRUE(pairing.hasTailscale());
  EXPECT_EQ(pairing.link.urlString(),
            "vorlane://connect?host=192.168.1.20&host=100.101.102.103&port=7878&token=T&name=Desk");
  EXPECT_EQ(pairing.browserLink(), "http://192.168.1.20:7878/#token=T");
}

TEST(Pairing, SixHostsAtMostAndTailscaleOnlyAmongThem) {
  std::vector<NetworkAddress> all;
  for (int i = 1; i <= 7; ++i)
    all.push_back({"eth" + std::to_string(i), "10.0.0." + std::to_string(i)});
  all.push_back({"tailscale0", "100.101.102.103"});
  Pairing pairing(all, 7878, "T", "");
  EXPECT_EQ(pairing.addresses, std::vector<NetworkAddress>(all.begin(), all.begin() + 6));
  EXPECT_EQ(pairing.link.hosts.size(), 6u);
  EXPECT_EQ(pairing.hostLines().back(), "6. 10.0.0.6 \u00b7 eth6");
  EXPECT_FALSE(pairing.hasTailscale());
  EXPECT_EQ(pairing.link.name, std::nullopt);  // no computer name, no name in the link
}

}  // namespace
}  // namespace vorlane
