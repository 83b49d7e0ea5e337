#pragma once

// The pairing link a phone scans to reach the agent, and operations on host lists.
//
//   vorlane://connect?host=H1&host=H2&port=P&token=T&name=N&mac=M1&mac=M2&fp=F
//
// Readers ignore items they do not know, so a phone that speaks the original protocol reads
// the same link without ours. The "mac" items follow the original ones, one per "host" item in
// the same order, each the hardware address of the interface behind that host or empty where
// there is none (a tunnel): what wakes the computer over the LAN. "fp", last, is the SHA-256 of
// the agent's TLS certificate, which a client that knows it pins.

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane/protocol_constants.hpp"

namespace vorlane {

struct PairingLink {
  static constexpr std::string_view scheme = protocol::pairing_link::scheme;

  std::vector<std::string> hosts;  // in order of preference
  std::int64_t port = 0;
  std::string token;
  std::optional<std::string> name;
  // Empty, or one per host in the order of `hosts`: "aa:bb:cc:dd:ee:ff", or "" where unknown.
  std::vector<std::string> hardwareAddresses;
  // The certificate's SHA-256 in 64 lower-case hexadecimal digits; none: plain WebSocket only.
  std::optional<std::string> fingerprint;

  // Neither constructor validates its values.
  PairingLink(std::vector<std::string> hosts, std::int64_t port, std::string token,
              std::optional<std::string> name = std::nullopt);
  PairingLink(std::string host, std::int64_t port, std::string token,
              std::optional<std::string> name = std::nullopt);

  // No value when the text is not a valid pairing link. A fingerprint that is not 64
  // hexadecimal digits makes it invalid too: read as absent, it would turn encryption off. One
  // in upper case reads as lower case. Surrounding white space is ignored;
  // characters a URL may not hold unencoded (a bare space inside a value) make it invalid.
  static std::optional<PairingLink> fromString(std::string_view text);
  static std::optional<PairingLink> fromURL(boost::urls::url_view url);

  // The link as a URL; never fails. "+" is written as "%2B" and "&" is encoded, so every value
  // reads back exactly.
  boost::urls::url url() const;
  // The absolute text of `url()`, as a QR code carries it.
  std::string urlString() const;

  // The first host, or "" when there is none.
  std::string host() const;
  // The hardware address known for `host`, or "".
  std::string hardwareAddressOf(std::string_view host) const;

  bool operator==(const PairingLink&) const = default;
};

// `text` as a hardware address in the link's form (six pairs of hex digits separated by ":" or
// "-", any case), written lower case with ":"; no value otherwise. All-zero and multicast
// addresses are no addresses of a computer.
std::optional<std::string> normalizedHardwareAddress(std::string_view text);

struct HostList {
  // Splits at commas and Unicode white space, drops empty pieces and later duplicates that
  // differ only in letter case. The pieces are not checked for being addresses or names.
  static std::vector<std::string> parse(std::string_view text);
  // Joined with ", "; the empty list gives "".
  static std::string format(const std::vector<std::string>& hosts);
  // Moves the first entry equal to `preferring` (exactly) to the front; otherwise unchanged.
  static std::vector<std::string> ordered(std::vector<std::string> hosts,
                                          const std::optional<std::string>& preferring);
};

}  // namespace vorlane
