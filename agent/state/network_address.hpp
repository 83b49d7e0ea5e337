#pragma once

// The IPv4 addresses under which a phone can reach this computer, in the order the phone should
// try them: local-network interfaces first, overlay-network (Tailscale) addresses last.

#include <sys/socket.h>

#include <string>
#include <vector>

namespace vorlane {

struct NetworkAddress {
  std::string interface;
  std::string ip;  // numeric dotted form

  // Row identity in address lists: interface and ip with no separator.
  std::string id() const { return interface + ip; }
  // Within 100.64.0.0/10, judged on the text alone.
  bool isTailscale() const;

  bool operator==(const NetworkAddress&) const = default;

  // Walks the interface list once; empty when the enumeration fails. Main thread, reentrant.
  static std::vector<NetworkAddress> current();
};

// One entry of the system's interface address list, as the enumeration reports it.
struct InterfaceAddressEntry {
  std::string name;
  unsigned int flags = 0;
  const sockaddr* address = nullptr;  // may be null
};

// The filtering and ordering behind current(), apart from the enumeration itself.
std::vector<NetworkAddress> usableAddresses(const std::vector<InterfaceAddressEntry>& entries);
// Stable: groups "en*" < other < Tailscale, then interface name as plain text.
void sortAddresses(std::vector<NetworkAddress>& addresses);

}  // namespace vorlane
