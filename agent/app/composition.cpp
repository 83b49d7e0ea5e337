#include "app/composition.hpp"

#include <cstdio>
#include <string>

#include "app/features.hpp"
#include "platform/linux/display/choose_display_system.hpp"
#include "platform/linux/display/permissions_linux.hpp"
#include "platform/linux/power/keep_awake_linux.hpp"
#include "platform/linux/session/autostart_linux.hpp"
#include "platform/linux/session/config_files_linux.hpp"
#include "platform/linux/session/credential_store_linux.hpp"
#include "platform/linux/session/history_file_linux.hpp"
#include "platform/linux/session/host_name_linux.hpp"
#include "platform/linux/session/settings_store_linux.hpp"
#include "platform/linux/session/system_log_linux.hpp"

namespace vorlane {

void logLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

HostStores makeHostStores() {
  HostStores stores;
  stores.settings =
      platform::makeJsonSettingsStore(platform::agentConfigDirectory() / "settings.json", logLine);
  stores.credentials = platform::makeCredentialStore(logLine);
  return stores;
}

AgentServices makeAgentServices(std::shared_ptr<MainQueue> mainQueue, std::uint16_t port) {
  auto stores = makeHostStores();
  // Chosen once; everything that uses the display is handed this choice.
  auto display = platform::chooseDisplaySystem();
  AgentStateServices services;
  services.mainQueue = std::move(mainQueue);
  services.settings = stores.settings;
  services.credentials = stores.credentials;
  // One for the process, never destroyed: the assertions end with the process, as the locks do.
  static KeepAwake* keepAwake = new KeepAwake(platform::makePowerAssertions(display.system));
  services.keepAwake = keepAwake;
  services.permissions =
      std::make_shared<Permissions>(platform::makePermissionService(*display.system));
  services.loginItem = platform::makeAutostartLoginItem();
  services.systemLog = platform::makeSystemLog();
  services.log = logLine;
  services.currentAddresses = NetworkAddress::current;
  services.port = port;
  services.history = std::make_shared<ConnectionHistory>(
      platform::makeHistoryFile(platform::agentConfigDirectory()), logLine);
  // This process is the one agent of the user: whatever an earlier one left open, it left.
  services.history->markInterrupted();
  // Said once: which display system screen and input use, and why.
  logLine("Vorlane: " + display.reason);
  auto tls = std::make_shared<TlsServerContext>();
  services.useCertificate = [tls](const Certificate& certificate) {
    if (auto error = tls->use(certificate.certificatePem, certificate.privateKeyPem))
      logLine("Vorlane: cannot serve TLS: " + *error);
  };
  auto features = makeServerFeatures(services.permissions, display.system, tls);
  features.log = logLine;
  return {std::move(services), std::move(features)};
}

std::string computerName() {
  return platform::computerName();
}

}  // namespace vorlane
