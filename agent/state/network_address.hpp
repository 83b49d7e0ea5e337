#pragma once

// The IPv4 addresses under which a phone can reach this computer, in the order the phone should
// try them: interfaces of a physical network first, Tailscale next, and the computer's own
// container and virtual-machine networks, which no phone can reach, last.

#include <sys/socket.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// What an interface is, as far as a phone is concerned.
enum class InterfaceKind {
  wireless,       // a Wi-Fi device
  wired,          // another physical device
  holdsDevice,    // a bridge or bond with a physical device in it (a LAN on br0)
  other,          // tunnels, unknown virtual interfaces
  containerHost,  // a container or VM host network (docker0, br-*, virbr*, ...)
};

struct NetworkAddress {
  std::string interface;
  std::string ip;  // numeric dotted form
  InterfaceKind kind = InterfaceKind::other;
  // The interface's Ethernet address ("aa:bb:cc:dd:ee:ff"), for waking the computer; "" where it
  // has none (a tunnel, loopback).
  std::string hardwareAddress = {};

  // Row identity in address lists: interface and ip with no separator.
  std::string id() const { return interface + ip; }
  // Within 100.64.0.0/10, judged on the text alone.
  bool isTailscale() const;

  // Interface and ip; the kind follows from the interface.
  bool operator==(const NetworkAddress& other) const {
    return interface == other.interface && ip == other.ip;
  }

  // Walks the interface list once; empty when the enumeration fails. Main thread, reentrant.
  static std::vector<NetworkAddress> current();
};

// "Tailscale" for a Tailscale address, "Wi-Fi" for a wireless interface, "Ethernet" for another
// physical one, else the interface name. Every list of addresses the user reads uses it.
std::string addressLabel(const NetworkAddress& address);

// What the system says of one interface (on Linux, its sysfs folder).
struct InterfaceFacts {
  bool physical = false;             // backed by a device
  bool wireless = false;             // a wireless device
  std::vector<std::string> members;  // the interfaces it holds, as a bridge or bond
  std::string hardwareAddress = {};  // an Ethernet-type interface's address, else ""
};
using InterfaceFactsMap = std::map<std::string, InterfaceFacts, std::less<>>;

// The kind of interface `name`, from the facts of every interface (a bridge's members are looked
// up there). An interface without facts is judged by its name alone.
InterfaceKind classifyInterface(std::string_view name, const InterfaceFactsMap& facts);

// One entry of the system's interface address list, as the enumeration reports it.
struct InterfaceAddressEntry {
  std::string name;
  unsigned int flags = 0;
  const sockaddr* address = nullptr;  // may be null
  InterfaceKind kind = InterfaceKind::other;
};

// The filtering and ordering behind current(), apart from the enumeration itself. The order is
// stable: physical interfaces (and bridges holding one) < other < Tailscale < container hosts,
// then interface name as plain text.
std::vector<NetworkAddress> usableAddresses(const std::vector<InterfaceAddressEntry>& entries);

}  // namespace vorlane
