#pragma once

// What pairing a phone shows, from the state's addresses: the link the QR code carries, the
// notes beneath it and the browser client's link. `vorlane-agent pair` and the pairing section
// share it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/network_address.hpp"
#include "vorlane/pairing_link.hpp"

namespace vorlane {

// A pairing link made here carries at most this many hosts.
inline constexpr std::size_t maxPairingHosts = 6;

struct Pairing {
  std::vector<NetworkAddress> addresses;  // the first six of the state's, in its order
  PairingLink link;

  // `computerName` empty: the link has no name. `fingerprint` empty: the link has none, and
  // there is no https link.
  Pairing(const std::vector<NetworkAddress>& all, std::uint16_t port, const std::string& token,
          const std::string& computerName, const std::string& fingerprint = {});

  // At least one of the pairing addresses is a Tailscale address.
  bool hasTailscale() const;
  // "1. 192.168.1.20 · Wi-Fi": position from 1, the ip, a middle dot, the label.
  std::vector<std::string> hostLines() const;
  // The browser client's link: a browser takes one address, so the first pairing address.
  std::string browserLink() const;
  // The same over https (the agent's own certificate), when the link has a fingerprint; else "".
  std::string secureBrowserLink() const;
};

}  // namespace vorlane
