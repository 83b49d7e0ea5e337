#pragma once

// The block that pairs a phone: a QR code of the pairing link with the first six addresses,
// the port, the token and this computer's name, and under it the order the phone tries them.
// Hidden until asked for; closed again whenever the token changes.

#include <QWidget>
#include <memory>
#include <string>

#include "state/agent_state.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorlane::ui {

class QrCodeView;

class PairingSection final : public QWidget {
 public:
  // `computerName` empty: the link carries no name.
  PairingSection(std::shared_ptr<AgentState> state, std::string computerName,
                 QWidget* parent = nullptr);
  ~PairingSection() override;

  bool shown() const { return shown_; }
  // The link the code carries now; empty while there is no address.
  const std::string& link() const { return link_; }
  QPushButton* toggleButton() const { return toggle_; }
  QrCodeView* code() const { return code_; }

 private:
  void onStateChanged(AgentState::Property property);
  void showState();

  std::shared_ptr<AgentState> state_;
  std::string computerName_;
  std::string lastToken_;
  std::string link_;
  std::vector<std::string> noted_;  // the host lines shown
  bool shown_ = false;
  int observer_ = 0;
  QPushButton* toggle_;
  QWidget* details_;
  QrCodeView* code_;
  QWidget* notes_;
  QVBoxLayout* hostLines_;
  QLabel* homeNetworkOnly_;
};

}  // namespace vorlane::ui
