#include "ui/status_line.hpp"

#include "ui/ui_texts.hpp"

namespace vorlane::ui {

std::string statusText(const ServerStatus& status, const std::optional<std::string>& client) {
  switch (status.kind) {
    case ServerStatus::Kind::starting:
      return std::string(texts::starting);
    case ServerStatus::Kind::listening:
      if (client) return std::string(texts::connectedTo) + *client;
      return std::string(texts::waitingOnPort) + std::to_string(status.port);
    case ServerStatus::Kind::failed:
      return std::string(texts::serverError) + status.message;
  }
  return {};
}

StatusColor statusColor(const ServerStatus& status, const std::optional<std::string>& client) {
  switch (status.kind) {
    case ServerStatus::Kind::starting:
      return StatusColor::gray;
    case ServerStatus::Kind::listening:
      return client ? StatusColor::green : StatusColor::orange;
    case ServerStatus::Kind::failed:
      return StatusColor::red;
  }
  return StatusColor::gray;
}

std::string addressLabel(const NetworkAddress& address) {
  if (address.isTailscale()) return "Tailscale";
  if (address.interface == "en0") return "Wi-Fi / LAN";
  return address.interface;
}

std::vector<NetworkAddress> pairingAddresses(const std::vector<NetworkAddress>& all) {
  constexpr std::size_t maxHosts = 6;
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), maxHosts))};
}

}  // namespace vorlane::ui
