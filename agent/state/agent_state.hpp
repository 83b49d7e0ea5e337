#pragma once

// The one application-wide state object: owns the pairing token and the settings, keeps
// permission flags, addresses and the login-item state fresh on a repeating timer, and observes
// the server as its delegate. The app owns both; the state holds the server weakly, to tell it of
// new settings. Lives on the main queue; observers hear of every property set, even when the
// value did not change.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/connection_history.hpp"
#include "server/agent_server.hpp"
#include "server/server_delegate.hpp"
#include "state/certificate.hpp"
#include "state/credential_store.hpp"
#include "state/keep_awake.hpp"
#include "state/login_item.hpp"
#include "state/main_queue.hpp"
#include "state/network_address.hpp"
#include "state/permissions.hpp"
#include "state/settings_store.hpp"
#include "state/system_log.hpp"
#include "vorlane/protocol.hpp"

namespace vorlane {

// What the state is built from; the composition root supplies the platform's, tests their own.
struct AgentStateServices {
  std::shared_ptr<MainQueue> mainQueue;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<CredentialStore> credentials;
  KeepAwake* keepAwake = nullptr;  // outlives the state (the agent keeps its one until exit)
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<LoginItem> loginItem;
  std::shared_ptr<SystemLog> systemLog;
  // The agent's own log (one line an event, on stderr); may be empty.
  std::function<void(std::string_view)> log;
  std::function<std::vector<NetworkAddress>()> currentAddresses;  // NetworkAddress::current
  // The port the server listens on, the one pairing links carry.
  std::uint16_t port = VorlaneProtocol::defaultPort;
  std::chrono::milliseconds refreshInterval{3000};
  // The connection history, kept from the server's reports; may be null.
  std::shared_ptr<ConnectionHistory> history;
  // Hands the TLS certificate to the listener: at start and after each regeneration. May be
  // empty (no encrypted transport).
  std::function<void(const Certificate&)> useCertificate;
};

class AgentState final : public ServerDelegate, public std::enable_shared_from_this<AgentState> {
 public:
  // The published properties, in declaration order.
  enum class Property {
    serverStatus,
    connectedClient,
    token,
    addresses,
    accessibilityGranted,
    screenRecordingGranted,
    keepAwake,
    launchAtLogin,
    certificate,
  };
  using Observer = std::function<void(Property)>;

  // Main thread. The first half of the start-up: the published properties' first values, the
  // token, the keep-awake setting applied. Nothing is served until start().
  static std::shared_ptr<AgentState> create(AgentStateServices services);
  ~AgentState() override;

  // Main thread, once: the second half, with the server made for this state (its delegate):
  // the server is synced and started, then the first refresh, then the refresh timer. The
  // state never keeps the server alive; once it is gone, settings reach no one.
  void start(std::weak_ptr<AgentServer> server);

  AgentState(const AgentState&) = delete;
  AgentState& operator=(const AgentState&) = delete;

  // Main thread. The id removes it again.
  int addObserver(Observer observer);
  void removeObserver(int id);

  const ServerStatus& serverStatus() const { return serverStatus_; }
  const std::optional<std::string>& connectedClient() const { return connectedClient_; }
  // Where the connected client is, as its IP address; empty without one.
  const std::string& connectedClientAddress() const { return connectedClientAddress_; }
  const std::vector<NetworkAddress>& addresses() const { return addresses_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  std::uint16_t port() const { return services_.port; }

  // ServerDelegate: the getters are also the state's own.
  std::string token() const override { return token_; }
  // Set while the token lives only in memory: why it could not be stored.
  const std::optional<std::string>& tokenNotKept() const { return tokenNotKept_; }
  // The TLS certificate, made at first start and kept like the token.
  const Certificate& certificate() const { return certificate_; }
  // Set while the certificate lives only in memory: why it could not be stored.
  const std::optional<std::string>& certificateNotKept() const { return certificateNotKept_; }
  bool keepAwake() const override { return keepAwake_; }
  bool accessibilityGranted() const override { return accessibilityGranted_; }
  bool screenRecordingGranted() const override { return screenRecordingGranted_; }
  void serverStatusChanged(ServerStatus status) override;
  void clientChanged(std::optional<std::string> name, std::string address = {}) override;
  void keepAwakeRequested(bool on) override;
  // Recorded in the history on the main thread, before the client change they come with.
  void connectionBegan(std::uint64_t id, ConnectionRecord record) override;
  void connectionEnded(std::uint64_t id, std::chrono::system_clock::time_point at) override;
  // Null without one. Observers of connectedClient find it up to date.
  const ConnectionHistory* history() const { return services_.history.get(); }

  // Stores the value, switches the power assertions and sends "status", also when unchanged.
  void setKeepAwake(bool on);
  void refresh();
  // A new token, stored; every phone is disconnected and has to pair again.
  void regenerateToken();
  // A new certificate, stored and served from the next connection on; clients that pinned the
  // old one refuse the agent until they pair again. Connections already open stay as they are.
  void regenerateCertificate();
  void setLaunchAtLogin(bool on);

 private:
  explicit AgentState(AgentStateServices services);
  void load();
  void useCertificate(LoadedCertificate loaded);
  void notify(Property property);
  void setServerStatus(ServerStatus status);
  void setConnectedClient(std::optional<std::string> name, std::string address);

  AgentStateServices services_;
  ServerStatus serverStatus_;
  std::optional<std::string> connectedClient_;
  std::string connectedClientAddress_;
  std::string token_;
  std::optional<std::string> tokenNotKept_;
  Certificate certificate_;
  std::optional<std::string> certificateNotKept_;
  std::vector<NetworkAddress> addresses_;
  bool accessibilityGranted_ = false;
  bool screenRecordingGranted_ = false;
  bool keepAwake_ = false;
  bool launchAtLogin_ = false;
  std::weak_ptr<AgentServer> server_;
  std::shared_ptr<void> refreshTimer_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;
};

inline constexpr std::string_view keepAwakeKey = "keepAwake";

}  // namespace vorlane
