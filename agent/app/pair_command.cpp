#include "app/pair_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/qr_terminal.hpp"
#include "state/pairing.hpp"
#include "state/pairing_texts.hpp"
#include "state/token.hpp"

namespace vorlane {
namespace {

void putLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int runPair(std::uint16_t port, bool browserOnly) {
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
    logLine(texts::noAddressToPair);
    return 1;
  }
  Pairing pairing(addresses, port, token, computerName());
  std::string url = pairing.link.urlString();
  auto printWithCode = [](const std::string& text) {
    putLine(text);
    putLine("");
    if (auto qr = renderQrCode(text, isatty(STDOUT_FILENO) == 1))
      std::fputs(qr->c_str(), stdout);
    else
      putLine(texts::qrCodeFailed);
  };
  std::string browserUrl = pairing.browserLink();
  if (browserOnly) {
    putLine(texts::openInBrowserOnly);
    printWithCode(browserUrl);
    putLine(texts::containsToken);
    return 0;
  }

  printWithCode(url);
  putLine("");
  putLine(texts::phoneTriesInOrder);
  for (const auto& line : pairing.hostLines()) putLine(line);
  if (!pairing.hasTailscale()) putLine(texts::homeNetworkOnly);
  putLine("");
  putLine(texts::orOpenInBrowser);
  printWithCode(browserUrl);
  putLine(texts::containsToken);
  return 0;
}

}  // namespace vorlane
