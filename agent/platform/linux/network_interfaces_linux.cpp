// The interface enumeration behind NetworkAddress::current().
#include <ifaddrs.h>

#include "state/network_address.hpp"

namespace vorlane {

std::vector<NetworkAddress> NetworkAddress::current() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0 || list == nullptr) return {};
  std::vector<InterfaceAddressEntry> entries;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next)
    entries.push_back({it->ifa_name ? it->ifa_name : "", it->ifa_flags, it->ifa_addr});
  auto result = usableAddresses(entries);
  freeifaddrs(list);
  return result;
}

}  // namespace vorlane
