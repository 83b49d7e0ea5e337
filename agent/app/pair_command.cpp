#include "app/pair_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/qr_terminal.hpp"
#include "app/single_instance.hpp"
#include "state/certificate.hpp"
#include "state/pairing.hpp"
#include "state/pairing_texts.hpp"
#include "state/token.hpp"

namespace vorlane {
namespace {

void putLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// The running agent's link, else the stored one for an agent started later; none (said why)
// when there is no link to print.
std::optional<AgentLink> findLink(const CommandLine& options) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  std::optional<std::string> cannotAsk;
  if (!runtimeDir || !*runtimeDir)
    cannotAsk = "XDG_RUNTIME_DIR is not set";
  else
    cannotAsk = SingleInstance::folderProblem(runtimeDir);
  if (!cannotAsk) {
    if (auto running = SingleInstance::askForLink(runtimeDir, options.newCertificate)) {
      if (options.newCertificate && !running->link) {
        logLine(texts::certificateNotRenewed);
        return std::nullopt;
      }
      if (options.newCertificate) logLine(texts::newCertificateMade);
      if (!running->link) {
        logLine(std::string(texts::runningAgentSilent) + std::to_string(running->pid) +
                std::string(texts::gaveNoLink));
        return std::nullopt;
      }
      const AgentLink& link = *running->link;
      if (options.portGiven && options.port != link.port)
        logLine(std::string(texts::runningAgentOnOtherPort) + std::to_string(link.port) +
                std::string(texts::otherPortNote));
      // Shown all the same: it pairs the phone for as long as this agent runs.
      if (link.notKept) logLine(unsavedTokenMessage(*link.notKept));
      return link;
    }
  }

  auto stores = makeHostStores();
  auto loaded = loadOrMakeToken(*stores.credentials, *stores.settings);
  // With no agent holding it, a token that is not kept would pair no phone at all.
  if (!loaded.kept) {
    logLine(unsavedTokenMessage(*loaded.kept.failure));
    return std::nullopt;
  }
  LoadedCertificate certificate;
  if (options.newCertificate) {
    certificate.certificate = makeCertificate();
    certificate.kept = stores.credentials->write(certificateKey, toStored(certificate.certificate));
  } else {
    certificate = loadOrMakeCertificate(*stores.credentials);
  }
  // An agent started later would make another, which the link's fingerprint would refuse.
  if (!certificate.kept) {
    logLine(unsavedCertificateMessage(*certificate.kept.failure));
    return std::nullopt;
  }
  if (options.newCertificate) logLine(texts::newCertificateMade);
  if (cannotAsk)
    logLine(std::string(texts::cannotAskRunningAgent) + *cannotAsk +
            std::string(texts::linkFromStoredToken) + std::to_string(options.port));
  else
    logLine(std::string(texts::noAgentRunning) + std::to_string(options.port));
  return AgentLink{options.port, std::move(loaded.token), std::nullopt,
                   std::move(certificate.certificate.fingerprint)};
}

}  // namespace

int runPair(const CommandLine& options) {
  auto found = findLink(options);
  if (!found) return 1;
  const std::string& token = found->token;
  const std::uint16_t port = found->port;
  const bool browserOnly = options.browserOnly;
  auto addresses = NetworkAddress::current();
  if (addresses.empty()) {
    logLine(texts::noAddressToPair);
    return 1;
  }
  Pairing pairing(addresses, port, token, computerName(), found->fingerprint);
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
  std::string secureUrl = pairing.secureBrowserLink();
  // Both browser links: the https one encrypts, the http one opens without a warning.
  auto printBrowserLinks = [&] {
    if (!secureUrl.empty()) {
      printWithCode(secureUrl);
      putLine(texts::secureBrowserLinkNote);
      putLine("");
      putLine(texts::plainBrowserLinkHeading);
      putLine(browserUrl);
    } else {
      printWithCode(browserUrl);
    }
    putLine(texts::containsToken);
  };
  if (browserOnly) {
    putLine(texts::openInBrowserOnly);
    printBrowserLinks();
    return 0;
  }

  printWithCode(url);
  putLine("");
  putLine(texts::phoneTriesInOrder);
  for (const auto& line : pairing.hostLines()) putLine(line);
  if (!pairing.hasTailscale()) putLine(texts::homeNetworkOnly);
  putLine("");
  putLine(texts::orOpenInBrowser);
  printBrowserLinks();
  return 0;
}

}  // namespace vorlane
