#pragma once

// The block that pairs a phone: a QR code of the pairing link with the first six addresses,
// the port, the token and this computer's name, and under it the order the phone tries them;
// or, switched to the web browser, a code of the https browser link with the link, a copy
// button and what the browser shows the first time, and under it the plain http link.
// One code at a time: the window stays short, and a camera cannot catch the other one.
// Hidden until asked for; closed again whenever the token changes.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "state/agent_state.hpp"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorlane::ui {

class QrCodeView;

// The window's copy button for the text `text` gives at the time of the click.
using MakeCopyButton =
    std::function<QAbstractButton*(std::function<std::string()> text, QWidget* parent)>;

class PairingSection final : public QWidget {
 public:
  // `computerName` empty: the link carries no name.
  PairingSection(std::shared_ptr<AgentState> state, std::string computerName,
                 MakeCopyButton makeCopyButton, QWidget* parent = nullptr);
  ~PairingSection() override;

  bool shown() const { return shown_; }
  // Which code shows while the section is open: the phone app's or the browser's.
  bool browserChosen() const { return browserChosen_; }
  // The links the codes carry now; empty while there is no address.
  const std::string& link() const { return link_; }
  const std::string& browserLink() const { return browserLink_; }
  // The same over https with this computer's certificate: the one the browser code carries.
  const std::string& secureBrowserLink() const { return secureBrowserLink_; }
  QPushButton* toggleButton() const { return toggle_; }
  QPushButton* phoneAppButton() const { return phoneApp_; }
  QPushButton* webBrowserButton() const { return webBrowser_; }
  QrCodeView* code() const { return code_; }
  QrCodeView* browserCode() const { return browserCode_; }
  QLabel* browserLinkText() const { return browserLinkText_; }
  QLabel* secureBrowserLinkText() const { return secureBrowserLinkText_; }

 private:
  QWidget* makeBrowserPage(const MakeCopyButton& makeCopyButton);
  void onStateChanged(AgentState::Property property);
  void showState();

  std::shared_ptr<AgentState> state_;
  std::string computerName_;
  std::string lastToken_;
  std::string link_;
  std::string browserLink_;
  std::string secureBrowserLink_;
  std::vector<std::string> noted_;  // the host lines shown
  bool shown_ = false;
  bool browserChosen_ = false;
  int observer_ = 0;
  QPushButton* toggle_;
  QWidget* details_;
  QPushButton* phoneApp_;
  QPushButton* webBrowser_;
  QWidget* appPage_;
  QrCodeView* code_;
  QWidget* notes_;
  QVBoxLayout* hostLines_;
  QLabel* homeNetworkOnly_;
  QWidget* browserPage_;
  QrCodeView* browserCode_;
  QLabel* browserLinkText_;
  QLabel* secureBrowserLinkText_;
};

}  // namespace vorlane::ui
