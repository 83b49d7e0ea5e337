// The interface enumeration behind NetworkAddress::current().
#include "platform/linux/session/network_interfaces_linux.hpp"

#include <ifaddrs.h>

namespace vorlane {
namespace platform {

InterfaceFactsMap probeInterfaceFacts(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  InterfaceFactsMap facts;
  std::error_code error;
  for (const auto& interface : fs::directory_iterator(root, error)) {
    const fs::path& dir = interface.path();
    InterfaceFacts& entry = facts[dir.filename().string()];
    entry.physical = fs::exists(dir / "device", error);
    entry.wireless = fs::exists(dir / "wireless", error) || fs::exists(dir / "phy80211", error);
    for (const auto& link : fs::directory_iterator(dir, error)) {
      auto name = link.path().filename().string();
      if (name.starts_with("lower_")) entry.members.push_back(name.substr(6));
    }
  }
  return facts;
}

}  // namespace platform

std::vector<NetworkAddress> NetworkAddress::current() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0 || list == nullptr) return {};
  auto facts = platform::probeInterfaceFacts();
  std::vector<InterfaceAddressEntry> entries;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    std::string name = it->ifa_name ? it->ifa_name : "";
    auto kind = classifyInterface(name, facts);
    entries.push_back({std::move(name), it->ifa_flags, it->ifa_addr, kind});
  }
  auto result = usableAddresses(entries);
  freeifaddrs(list);
  return result;
}

}  // namespace vorlane
