// The interface enumeration behind NetworkAddress::current().
#include "platform/linux/session/network_interfaces_linux.hpp"

#include <ifaddrs.h>

#include <fstream>

#include "vorlane/pairing_link.hpp"

namespace vorlane {
namespace platform {
namespace {

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Only Ethernet-type links (ARPHRD_ETHER, Wi-Fi included) can be woken by a magic packet.
std::string ethernetAddress(const std::filesystem::path& dir) {
  if (firstLine(dir / "type") != "1") return {};
  return normalizedHardwareAddress(firstLine(dir / "address")).value_or("");
}

}  // namespace

InterfaceFactsMap probeInterfaceFacts(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  InterfaceFactsMap facts;
  std::error_code error;
  for (const auto& interface : fs::directory_iterator(root, error)) {
    const fs::path& dir = interface.path();
    InterfaceFacts& entry = facts[dir.filename().string()];
    entry.physical = fs::exists(dir / "device", error);
    entry.wireless = fs::exists(dir / "wireless", error) || fs::exists(dir / "phy80211", error);
    entry.hardwareAddress = ethernetAddress(dir);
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
  for (auto& address : result) {
    if (auto it = facts.find(address.interface); it != facts.end())
      address.hardwareAddress = it->second.hardwareAddress;
  }
  return result;
}

}  // namespace vorlane
