// The magic packet, and which broadcast address each saved host is woken through.

#include "wake_packet.hpp"

#include <gtest/gtest.h>

namespace vorlane::cli {
namespace {

TEST(WakePacket, SixFfThenTheAddressSixteenTimes) {
  const auto address = parseHardwareAddress("02:1A:b3:c4:d5:e6");
  ASSERT_TRUE(address);
  const auto packet = magicPacket(*address);
  ASSERT_EQ(packet.size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xff);
  for (int copy = 0; copy < 16; ++copy)
    EXPECT_EQ(Bytes(packet.begin() + 6 + copy * 6, packet.begin() + 12 + copy * 6),
              (Bytes{0x02, 0x1a, 0xb3, 0xc4, 0xd5, 0xe6}));
  EXPECT_FALSE(parseHardwareAddress("02:1a:b3:c4:d5"));
}

std::uint32_t ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (b << 16) | (c << 8) | d;
}

TEST(WakePacket, EachHostIsWokenThroughTheNetworkItIsOn) {
  const std::vector<LocalNetwork> networks = {
      {"wlan0", ip(192, 168, 1, 40), ip(255, 255, 255, 0)},
      {"eth1", ip(10, 20, 0, 9), ip(255, 255, 240, 0)},
      {"tailscale0", ip(100, 90, 1, 2), ip(255, 255, 255, 255)},
  };
  const std::string mac = "02:00:00:00:00:01";
  const std::vector<std::string> hosts = {"192.168.1.20", "10.20.13.4",   "100.90.1.3",
                                          "192.168.7.1",  "studio.local", "192.168.1.21",
                                          "192.168.1.22"};
  const std::vector<std::string> hardware = {mac, "02:00:00:00:00:02", mac, mac, mac, mac, ""};
  const auto plan = planWake(hosts, hardware, networks);

  ASSERT_EQ(plan.targets.size(), 2u);
  EXPECT_EQ(plan.targets[0].host, "192.168.1.20");
  EXPECT_EQ(plan.targets[0].broadcast, "192.168.1.255");
  EXPECT_EQ(plan.targets[0].interface, "wlan0");
  EXPECT_EQ(plan.targets[1].broadcast, "10.20.15.255");
  EXPECT_EQ(plan.targets[1].hardware, (HardwareAddress{2, 0, 0, 0, 0, 2}));
  // A tunnel's /32 has no broadcast, another subnet and a name are out of reach; the second
  // host on wlan0 with the same hardware address adds nothing; one without an address is
  // not a candidate at all.
  EXPECT_EQ(plan.unreachable,
            (std::vector<std::string>{"100.90.1.3", "192.168.7.1", "studio.local"}));
}

}  // namespace
}  // namespace vorlane::cli
