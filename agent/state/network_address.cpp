#include "state/network_address.hpp"

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "state/local_texts.hpp"

namespace vorlane {
namespace {

// Networks the computer makes for its own containers and virtual machines.
constexpr std::string_view kContainerHostPrefixes[] = {"docker", "br-",     "veth",   "virbr",
                                                       "cni",    "flannel", "podman", "lxcbr",
                                                       "lxdbr",  "vboxnet", "vmnet"};

// Bridges of bonds of devices are common; deeper nesting (or a loop) is not worth following.
constexpr int kMaxNesting = 4;

bool holdsDevice(std::string_view name, const InterfaceFactsMap& facts, int depth) {
  auto it = facts.find(name);
  if (it == facts.end()) return false;
  if (it->second.physical) return true;
  if (depth == 0) return false;
  for (const auto& member : it->second.members)
    if (holdsDevice(member, facts, depth - 1)) return true;
  return false;
}

int group(const NetworkAddress& address) {
  if (address.isTailscale()) return 2;
  switch (address.kind) {
    case InterfaceKind::wireless:
    case InterfaceKind::wired:
    case InterfaceKind::holdsDevice:
      return 0;
    case InterfaceKind::other:
      return 1;
    case InterfaceKind::containerHost:
      return 3;
  }
  return 1;
}

void sortAddresses(std::vector<NetworkAddress>& addresses) {
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const NetworkAddress& a, const NetworkAddress& b) {
                     int ga = group(a), gb = group(b);
                     if (ga != gb) return ga < gb;
                     return a.interface < b.interface;
                   });
}

}  // namespace

InterfaceKind classifyInterface(std::string_view name, const InterfaceFactsMap& facts) {
  if (auto it = facts.find(name); it != facts.end()) {
    if (it->second.wireless) return InterfaceKind::wireless;
    if (it->second.physical) return InterfaceKind::wired;
  }
  if (holdsDevice(name, facts, kMaxNesting)) return InterfaceKind::holdsDevice;
  for (auto prefix : kContainerHostPrefixes)
    if (name.starts_with(prefix)) return InterfaceKind::containerHost;
  return InterfaceKind::other;
}

std::string addressLabel(const NetworkAddress& address) {
  if (address.isTailscale()) return std::string(texts::tailscaleLabel);
  if (address.kind == InterfaceKind::wireless) return std::string(texts::wifiLabel);
  if (address.kind == InterfaceKind::wired) return std::string(texts::ethernetLabel);
  return address.interface;
}

bool NetworkAddress::isTailscale() const {
  std::vector<std::int64_t> numbers;
  std::string_view rest = ip;
  while (!rest.empty()) {
    auto dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    if (piece.empty()) continue;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A piece that is not wholly a decimal number is dropped, not counted.
    if (error != std::errc{} || end != piece.data() + piece.size()) continue;
    numbers.push_back(value);
  }
  return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

std::vector<NetworkAddress> usableAddresses(const std::vector<InterfaceAddressEntry>& entries) {
  std::vector<NetworkAddress> result;
  for (const auto& entry : entries) {
    if (entry.address == nullptr) continue;
    // Up and not loopback; "running" is deliberately not required.
    if ((entry.flags & (IFF_UP | IFF_LOOPBACK)) != IFF_UP) continue;
    if (entry.address->sa_family != AF_INET) continue;
    char host[NI_MAXHOST] = {};
    if (getnameinfo(entry.address, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    std::string ip(host);
    if (ip.starts_with("169.254.")) continue;  // self-assigned link-local
    result.push_back({entry.name, std::move(ip), entry.kind});
  }
  sortAddresses(result);
  return result;
}

}  // namespace vorlane
