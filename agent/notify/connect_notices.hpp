#pragma once

// A desktop notification each time a client takes control, naming it and where it connects
// from, so that a hidden window never hides that someone is in control. The user turns it off
// with the "notifyOnConnect" setting (on by default). Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notify/desktop_notifier.hpp"
#include "state/agent_state.hpp"
#include "state/settings_store.hpp"

namespace vorlane {

inline constexpr std::string_view notifyOnConnectKey = "notifyOnConnect";

class ConnectNotices {
 public:
  ConnectNotices(std::shared_ptr<AgentState> state, std::shared_ptr<SettingsStore> settings,
                 std::unique_ptr<DesktopNotifier> notifier);
  ~ConnectNotices();

  ConnectNotices(const ConnectNotices&) = delete;
  ConnectNotices& operator=(const ConnectNotices&) = delete;

  bool enabled() const;
  // Stored at once, for this run and the next.
  void setEnabled(bool on);

 private:
  void clientChanged();

  std::shared_ptr<AgentState> state_;
  std::shared_ptr<SettingsStore> settings_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::optional<std::string> lastClient_;
  std::string lastAddress_;
  int observer_ = 0;
};

// `name` as a line of plain text: controls (C0, DEL, C1) become spaces, for a name a client
// chose may hold anything.
std::string printableName(std::string_view name);

}  // namespace vorlane
