#include "wake_packet.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "vorlane/pairing_link.hpp"

namespace vorlane::cli {
namespace {

std::optional<std::uint32_t> ipv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::string dotted(std::uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

int hexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

std::optional<HardwareAddress> parseHardwareAddress(std::string_view text) {
  const auto normal = normalizedHardwareAddress(text);
  if (!normal) return std::nullopt;
  HardwareAddress out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<std::uint8_t>(hexValue((*normal)[3 * i]) * 16 + hexValue((*normal)[3 * i + 1]));
  return out;
}

Bytes magicPacket(const HardwareAddress& address) {
  Bytes packet(6, 0xff);
  for (int i = 0; i < 16; ++i) packet.insert(packet.end(), address.begin(), address.end());
  return packet;
}

std::vector<LocalNetwork> localNetworks() {
  std::vector<LocalNetwork> networks;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return networks;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_netmask) continue;
    if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    const auto* mask = reinterpret_cast<const sockaddr_in*>(it->ifa_netmask);
    networks.push_back({it->ifa_name ? it->ifa_name : "", ntohl(address->sin_addr.s_addr),
                        ntohl(mask->sin_addr.s_addr)});
  }
  freeifaddrs(list);
  return networks;
}

WakePlan planWake(const std::vector<std::string>& hosts, const std::vector<std::string>& hardware,
                  const std::vector<LocalNetwork>& networks) {
  WakePlan plan;
  for (std::size_t i = 0; i < hosts.size() && i < hardware.size(); ++i) {
    const auto mac = parseHardwareAddress(hardware[i]);
    if (!mac) continue;
    const auto host = ipv4(hosts[i]);
    const auto network = std::find_if(networks.begin(), networks.end(), [&](const LocalNetwork& n) {
      // A /31 or /32 (a tunnel, a point-to-point link) has no broadcast address.
      return host && (~n.netmask) >= 3 && (*host & n.netmask) == (n.address & n.netmask);
    });
    if (network == networks.end()) {
      plan.unreachable.push_back(hosts[i]);
      continue;
    }
    WakeTarget target{hosts[i], *mac, dotted(network->address | ~network->netmask),
                      network->interface};
    const bool known = std::any_of(plan.targets.begin(), plan.targets.end(), [&](const auto& t) {
      return t.broadcast == target.broadcast && t.hardware == target.hardware;
    });
    if (!known) plan.targets.push_back(std::move(target));
  }
  return plan;
}

}  // namespace vorlane::cli
