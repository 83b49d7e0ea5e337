#include "app/pair_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/composition.hpp"
#include "app/qr_terminal.hpp"
#include "state/token.hpp"
#include "vorlane/pairing_link.hpp"

namespace vorlane {

int runPair(std::uint16_t port) {
  auto stores = makeHostStores();
  auto loaded = loadOrMakeToken(*stores.credentials, *stores.settings);
  // A link with a token that is not kept would pair the phone until the next start at most.
  if (!loaded.kept) {
    logLine(unsavedTokenMessage(*loaded.kept.failure));
    return 1;
  }
  const std::string& token = loaded.token;
  auto addresses = NetworkAddress::current();
  if (addresses.empty()) {
    logLine("Vorlane: no network connection; a phone cannot reach this computer");
    return 1;
  }
  std::vector<std::string> hosts;
  bool hasTailscale = false;
  for (std::size_t i = 0; i < addresses.size() && i < 6; ++i) {
    hosts.push_back(addresses[i].ip);
    hasTailscale = hasTailscale || addresses[i].isTailscale();
  }
  auto name = computerName();
  PairingLink link(hosts, port, token,
                   name.empty() ? std::optional<std::string>() : std::optional<std::string>(name));
  std::string url = link.urlString();

  std::printf("%s\n\n", url.c_str());
  if (auto qr = renderQrCode(url, isatty(STDOUT_FILENO) == 1))
    std::fputs(qr->c_str(), stdout);
  else
    std::puts("Couldn't make QR code");
  std::puts("\nThe phone tries, in order:");
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const auto& a = addresses[i];
    std::string label = a.isTailscale()        ? "Tailscale"
                        : a.interface == "en0" ? "Wi-Fi / LAN"
                                               : a.interface;
    std::printf("%zu. %s \u00b7 %s\n", i + 1, a.ip.c_str(), label.c_str());
  }
  if (!hasTailscale)
    std::puts(
        "Home network only. Install Tailscale on this Mac and the iPhone to connect from "
        "anywhere, then show this code again.");
  std::puts("Contains your token: don't share a screenshot of it.");
  return 0;
}

}  // namespace vorlane
