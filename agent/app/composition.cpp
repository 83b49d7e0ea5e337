#include "app/composition.hpp"

#include <cstdio>
#include <string>

#include "app/features.hpp"
#include "platform/linux/autostart_linux.hpp"
#include "platform/linux/config_files_linux.hpp"
#include "platform/linux/credential_store_linux.hpp"
#include "platform/linux/display_backend_linux.hpp"
#include "platform/linux/host_name_linux.hpp"
#include "platform/linux/permissions_linux.hpp"
#include "platform/linux/settings_store_linux.hpp"
#include "platform/linux/system_log_linux.hpp"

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
  AgentStateServices services;
  services.mainQueue = std::move(mainQueue);
  services.settings = stores.settings;
  services.credentials = stores.credentials;
  services.keepAwake = &KeepAwake::shared();
  services.permissions = std::make_shared<Permissions>(platform::makePermissionService());
  services.loginItem = platform::makeAutostartLoginItem();
  services.systemLog = platform::makeSystemLog();
  services.log = logLine;
  services.currentAddresses = NetworkAddress::current;
  services.port = port;
  // Said once: which display system screen and input use, and why.
  logLine("Vorlane: " + platform::displayBackend().reason);
  auto features = makeServerFeatures(services.permissions);
  features.log = logLine;
  return {std::move(services), std::move(features)};
}

std::string computerName() {
  return platform::computerName();
}

}  // namespace vorlane
