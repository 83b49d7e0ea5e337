#include "state/pairing.hpp"

#include <algorithm>
#include <optional>

#include "vorlane/browser_link.hpp"

namespace vorlane {
namespace {

std::vector<std::string> hostsOf(const std::vector<NetworkAddress>& addresses) {
  std::vector<std::string> hosts;
  for (const auto& address : addresses) hosts.push_back(address.ip);
  return hosts;
}

}  // namespace

Pairing::Pairing(const std::vector<NetworkAddress>& all, std::uint16_t port,
                 const std::string& token, const std::string& computerName,
                 const std::string& fingerprint)
    : addresses(all.begin(), all.begin() + std::min(all.size(), maxPairingHosts)),
      link(hostsOf(addresses), port, token,
           computerName.empty() ? std::nullopt : std::optional<std::string>(computerName)) {
  if (std::any_of(addresses.begin(), addresses.end(),
                  [](const NetworkAddress& a) { return !a.hardwareAddress.empty(); })) {
    for (const auto& address : addresses) link.hardwareAddresses.push_back(address.hardwareAddress);
  }
  if (!fingerprint.empty()) link.fingerprint = fingerprint;
}

bool Pairing::hasTailscale() const {
  return std::any_of(addresses.begin(), addresses.end(),
                     [](const NetworkAddress& a) { return a.isTailscale(); });
}

std::vector<std::string> Pairing::hostLines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < addresses.size(); ++i)
    lines.push_back(std::to_string(i + 1) + ". " + addresses[i].ip + " \u00b7 " +
                    addressLabel(addresses[i]));
  return lines;
}

std::string Pairing::browserLink() const {
  return vorlane::browserLink(link.host(), static_cast<std::uint16_t>(link.port), link.token);
}

}  // namespace vorlane

namespace vorlane {

std::string Pairing::secureBrowserLink() const {
  if (!link.fingerprint) return {};
  return vorlane::browserLink(link.host(), static_cast<std::uint16_t>(link.port), link.token,
                              BrowserScheme::https);
}

}  // namespace vorlane
