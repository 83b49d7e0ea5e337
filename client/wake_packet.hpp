#pragma once

// Wake-on-LAN: the magic packet, and where to send it for the hosts of a pairing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane/bytes.hpp"

namespace vorlane::cli {

using HardwareAddress = std::array<std::uint8_t, 6>;

// From the pairing link's form ("aa:bb:cc:dd:ee:ff"); no value for anything else.
std::optional<HardwareAddress> parseHardwareAddress(std::string_view text);

// Six 0xff bytes, then the address sixteen times: 102 bytes.
Bytes magicPacket(const HardwareAddress& address);

// The UDP port magic packets go to (the discard service), which network cards listen on
// whatever the port, and which nothing on a woken computer answers.
inline constexpr std::uint16_t wakePort = 9;

// One IPv4 network this computer is on: address and netmask in host byte order.
struct LocalNetwork {
  std::string interface;
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

// The IPv4 networks of this computer's interfaces that are up and not loopback.
std::vector<LocalNetwork> localNetworks();

struct WakeTarget {
  std::string host;            // the pairing's host, as saved
  HardwareAddress hardware{};  // what the packet carries
  std::string broadcast;       // the broadcast address of the network the host is on
  std::string interface;       // this computer's interface on that network
};

struct WakePlan {
  std::vector<WakeTarget> targets;
  // Hosts with a hardware address that are on none of `networks` (or no IPv4 address), so
  // that no broadcast reaches them from here.
  std::vector<std::string> unreachable;
};

// For each host with a hardware address (`hardware[i]` belongs to `hosts[i]`, "" where
// unknown): the broadcast address of the local network it is on. Only numeric IPv4 hosts on a
// network with room for a broadcast (up to /30) qualify: a Tailscale or other tunnel address
// is on none. One target per network and hardware address.
WakePlan planWake(const std::vector<std::string>& hosts, const std::vector<std::string>& hardware,
                  const std::vector<LocalNetwork>& networks);

}  // namespace vorlane::cli
