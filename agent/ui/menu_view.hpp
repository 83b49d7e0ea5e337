#pragma once

// The content of the tray's window: status, pairing, addresses, token, permissions, the two
// switches, the version and Quit. Every value comes from AgentState and is redrawn when it
// publishes a change; the window keeps only whether the token is shown and what was copied.

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notify/connect_notices.hpp"
#include "state/agent_state.hpp"
#include "ui/copied_text.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorlane::ui {

class HeaderRow;
class PairingSection;
class PermissionRow;

// What this desktop can tell and do about the two permissions.
struct PermissionHelp {
  bool canGrant = false;  // whether "Grant" has anything to open here
  // Why a permission is missing, shown as its row's detail; empty: the usual detail.
  std::function<std::string()> accessibilityMissing;
  std::function<std::string()> screenRecordingMissing;
};

struct MenuContext {
  std::shared_ptr<AgentState> state;
  std::shared_ptr<Permissions> permissions;
  PermissionHelp permissionHelp;
  std::string version;          // empty: the footer says just "v"
  std::string computerName;     // empty: the pairing link carries no name
  ScheduleLater scheduleLater;  // empty: a Qt single-shot timer
  std::function<void()> quit;
  std::shared_ptr<ConnectNotices> connectNotices;  // null: no switch for the notices
};

class MenuView final : public QWidget {
 public:
  static constexpr int fixedWidth = 330;

  explicit MenuView(MenuContext context, QWidget* parent = nullptr);
  ~MenuView() override;

  HeaderRow* header() const { return header_; }
  PairingSection* pairing() const { return pairing_; }
  PermissionRow* accessibilityRow() const { return accessibility_; }
  PermissionRow* screenRecordingRow() const { return screenRecording_; }
  QLabel* tokenText() const { return tokenText_; }
  QLabel* versionText() const { return version_; }
  QLabel* noNetworkText() const { return noNetwork_; }
  QCheckBox* keepAwakeSwitch() const { return keepAwake_; }
  QCheckBox* launchAtLoginSwitch() const { return launchAtLogin_; }
  // Null without notices to switch.
  QCheckBox* notifySwitch() const { return notify_; }
  QPushButton* quitButton() const { return quit_; }
  // The rows of the address list, in order: each holds the ip, its label and a copy button.
  std::vector<QWidget*> addressRows() const { return addressRows_; }
  const CopiedText& copied() const { return copied_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QToolButton* copyButton(std::function<std::string()> text, QWidget* parent);
  void onStateChanged(AgentState::Property property);
  void showStatus();
  void showAddresses();
  void showToken();
  void showPermissions();
  void showCopied();

  MenuContext context_;
  std::shared_ptr<AgentState> state_;
  CopiedText copied_;
  bool tokenShown_ = false;
  int observer_ = 0;
  std::vector<NetworkAddress> listed_;
  bool listedOnce_ = false;

  HeaderRow* header_;
  PairingSection* pairing_;
  QLabel* noNetwork_;
  QVBoxLayout* addressList_;
  std::vector<QWidget*> addressRows_;
  QLabel* tokenText_;
  QToolButton* tokenToggle_;
  std::vector<std::pair<QPointer<QToolButton>, std::function<std::string()>>> copyButtons_;
  PermissionRow* accessibility_;
  PermissionRow* screenRecording_;
  QCheckBox* keepAwake_;
  QCheckBox* launchAtLogin_;
  QCheckBox* notify_ = nullptr;
  QLabel* version_;
  QPushButton* quit_;
};

}  // namespace vorlane::ui
