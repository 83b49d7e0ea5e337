#include "ui/menu_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "notify/notice_texts.hpp"
#include "ui/history_list.hpp"
#include "ui/icons.hpp"
#include "ui/pairing_section.hpp"
#include "ui/status_line.hpp"
#include "ui/status_rows.hpp"
#include "ui/text_styles.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

constexpr int tokenBullets = 16;

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QLabel* label(const QString& text, TextStyle textStyle, bool secondary, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  applyStyle(*l, textStyle, secondary);
  return l;
}

// One line, cut in the middle when it does not fit; selecting it selects what is shown.
class MiddleElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  void setFullText(const QString& text) {
    full_ = text;
    elide();
  }
  const QString& fullText() const { return full_; }
  // Room for the hidden token's bullets at least; a shown token is cut beyond that.
  QSize minimumSizeHint() const override {
    return {fontMetrics().horizontalAdvance(QString(tokenBullets, QChar(0x2022))) + 2,
            QLabel::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }
  QString full_;
};

QToolButton* iconButton(Icon which, std::string_view accessibleName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(icon(which));
  button->setIconSize(QSize(16, 16));
  button->setAccessibleName(qs(accessibleName));
  return button;
}

ScheduleLater qtScheduleLater(QObject* context) {
  return [context](std::chrono::milliseconds delay, std::function<void()> task) {
    QTimer::singleShot(delay, context, std::move(task));
  };
}

}  // namespace

MenuView::MenuView(MenuContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      state_(context_.state),
      copied_(context_.scheduleLater ? context_.scheduleLater : qtScheduleLater(this),
              [this] { showCopied(); }) {
  setFixedWidth(fixedWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  column->setSizeConstraint(QLayout::SetFixedSize);

  header_ = new HeaderRow(this);
  header_->setFixedWidth(fixedWidth - 32);
  column->addWidget(header_);
  column->addWidget(divider(this));
  pairing_ = new PairingSection(
      state_, context_.computerName,
      [this](std::function<std::string()> text, QWidget* parent) {
        return copyButton(std::move(text), parent);
      },
      this);
  pairing_->setFixedWidth(fixedWidth - 32);
  column->addWidget(pairing_);
  column->addWidget(divider(this));

  auto* addresses = new QVBoxLayout;
  addresses->setSpacing(6);
  addresses->addWidget(label(qs(texts::enterManually), TextStyle::caption, true, this));
  noNetwork_ = label(qs(texts::noNetwork), TextStyle::body, true, this);
  addresses->addWidget(noNetwork_);
  addressList_ = new QVBoxLayout;
  addressList_->setSpacing(6);
  addresses->addLayout(addressList_);
  column->addLayout(addresses);

  auto* token = new QVBoxLayout;
  token->setSpacing(6);
  token->addWidget(label(qs(texts::token), TextStyle::caption, true, this));
  auto* tokenRow = new QHBoxLayout;
  tokenRow->setSpacing(2);
  auto* tokenText = new MiddleElidedLabel(this);
  applyStyle(*tokenText, TextStyle::callout, false, true);
  tokenText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tokenText_ = tokenText;
  tokenRow->addWidget(tokenText_, 1);
  tokenToggle_ = iconButton(Icon::showToken, texts::showToken, this);
  connect(tokenToggle_, &QToolButton::clicked, this, [this] {
    tokenShown_ = !tokenShown_;
    showToken();
  });
  tokenRow->addWidget(tokenToggle_);
  tokenRow->addWidget(copyButton([this] { return state_->token(); }, this));
  auto* regenerate = iconButton(Icon::regenerate, texts::regenerateToken, this);
  regenerate->setToolTip(qs(texts::regenerateTokenHelp));
  // A new pairing altogether: the clients that pinned the old certificate pair again anyway.
  connect(regenerate, &QToolButton::clicked, this, [this] {
    state_->regenerateCertificate();
    state_->regenerateToken();
  });
  tokenRow->addWidget(regenerate);
  token->addLayout(tokenRow);
  column->addLayout(token);
  column->addWidget(divider(this));

  auto* permissions = new QVBoxLayout;
  permissions->setSpacing(8);
  const bool canGrant = context_.permissionHelp.canGrant && context_.permissions;
  auto grant = [this, canGrant](void (Permissions::*request)()) -> std::function<void()> {
    if (!canGrant) return {};
    return [this, request] { ((*context_.permissions).*request)(); };
  };
  accessibility_ =
      new PermissionRow(qs(texts::accessibility), grant(&Permissions::requestAccessibility), this);
  screenRecording_ = new PermissionRow(qs(texts::screenRecording),
                                       grant(&Permissions::requestScreenRecording), this);
  permissions->addWidget(accessibility_);
  permissions->addWidget(screenRecording_);
  column->addLayout(permissions);
  column->addWidget(divider(this));
  if (state_->history()) {
    column->addWidget(new HistoryList(state_, this));
    column->addWidget(divider(this));
  }

  keepAwake_ = new QCheckBox(qs(texts::keepComputerAwake), this);
  connect(keepAwake_, &QCheckBox::clicked, this, [this](bool on) { state_->setKeepAwake(on); });
  column->addWidget(keepAwake_);
  launchAtLogin_ = new QCheckBox(qs(texts::launchAtLogin), this);
  // Not a write of the property: the switch then shows what the login item really became.
  connect(launchAtLogin_, &QCheckBox::clicked, this,
          [this](bool on) { state_->setLaunchAtLogin(on); });
  column->addWidget(launchAtLogin_);
  if (context_.connectNotices) {
    notify_ = new QCheckBox(qs(texts::notifyOnConnect), this);
    notify_->setChecked(context_.connectNotices->enabled());
    connect(notify_, &QCheckBox::clicked, this, [this](bool on) {
      context_.connectNotices->setEnabled(on);
      notify_->setChecked(context_.connectNotices->enabled());
    });
    column->addWidget(notify_);
  }
  column->addWidget(divider(this));

  auto* footer = new QHBoxLayout;
  version_ = label(QStringLiteral("v") + QString::fromStdString(context_.version),
                   TextStyle::caption, true, this);
  footer->addWidget(version_);
  footer->addStretch(1);
  quit_ = new QPushButton(qs(texts::quit), this);
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit_, &QPushButton::clicked, this, [this] {
    if (context_.quit) context_.quit();
  });
  footer->addWidget(quit_);
  column->addLayout(footer);

  observer_ = state_->addObserver([this](AgentState::Property p) { onStateChanged(p); });
  showStatus();
  showAddresses();
  showToken();
  showPermissions();
  keepAwake_->setChecked(state_->keepAwake());
  launchAtLogin_->setChecked(state_->launchAtLogin());
}

MenuView::~MenuView() {
  state_->removeObserver(observer_);
}

void MenuView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Addresses and permissions current at once, not within the next refresh.
  state_->refresh();
}

QToolButton* MenuView::copyButton(std::function<std::string()> text, QWidget* parent) {
  auto* button = iconButton(Icon::copy, texts::copy, parent);
  connect(button, &QToolButton::clicked, this, [this, text] {
    const std::string value = text();
    QApplication::clipboard()->setText(QString::fromStdString(value), QClipboard::Clipboard);
    copied_.copied(value);
  });
  copyButtons_.emplace_back(button, std::move(text));
  return button;
}

void MenuView::onStateChanged(AgentState::Property property) {
  switch (property) {
    case AgentState::Property::serverStatus:
    case AgentState::Property::connectedClient:
      showStatus();
      break;
    case AgentState::Property::addresses:
      showAddresses();
      break;
    case AgentState::Property::token:
      showToken();
      showCopied();
      break;
    case AgentState::Property::accessibilityGranted:
    case AgentState::Property::screenRecordingGranted:
      showPermissions();
      break;
    case AgentState::Property::keepAwake:
      keepAwake_->setChecked(state_->keepAwake());
      break;
    case AgentState::Property::launchAtLogin:
      launchAtLogin_->setChecked(state_->launchAtLogin());
      break;
    case AgentState::Property::certificate:
      break;  // the pairing section shows it
  }
}

void MenuView::showStatus() {
  header_->setStatus(statusText(state_->serverStatus(), state_->connectedClient()),
                     statusColor(state_->serverStatus(), state_->connectedClient()));
}

void MenuView::showAddresses() {
  const auto& addresses = state_->addresses();
  noNetwork_->setVisible(addresses.empty());
  // The list is set on every refresh; rebuild the rows only when it really changed.
  if (listedOnce_ && addresses == listed_) return;
  listedOnce_ = true;
  listed_ = addresses;
  for (QWidget* row : addressRows_) delete row;
  addressRows_.clear();
  for (const auto& address : addresses) {
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromStdString(address.id()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* ip = new QLabel(QString::fromStdString(address.ip), row);
    applyStyle(*ip, TextStyle::body, false, true);
    ip->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(ip);
    line->addWidget(
        label(QString::fromStdString(addressLabel(address)), TextStyle::caption, true, row));
    line->addStretch(1);
    line->addWidget(copyButton([ipText = address.ip] { return ipText; }, row));
    addressList_->addWidget(row);
    addressRows_.push_back(row);
  }
  showCopied();
}

void MenuView::showToken() {
  auto* text = static_cast<MiddleElidedLabel*>(tokenText_);
  text->setFullText(tokenShown_ ? QString::fromStdString(state_->token())
                                : QString(tokenBullets, QChar(0x2022)));
  tokenToggle_->setIcon(icon(tokenShown_ ? Icon::hideToken : Icon::showToken));
  tokenToggle_->setAccessibleName(qs(tokenShown_ ? texts::hideToken : texts::showToken));
}

void MenuView::showPermissions() {
  auto detail = [](bool granted, std::string_view usual, const std::function<std::string()>& why) {
    if (!granted && why) {
      auto reason = why();
      if (!reason.empty()) return QString::fromStdString(reason);
    }
    return qs(usual);
  };
  const auto& help = context_.permissionHelp;
  const bool ax = state_->accessibilityGranted(), sr = state_->screenRecordingGranted();
  accessibility_->setState(ax, detail(ax, texts::accessibilityUse, help.accessibilityMissing));
  screenRecording_->setState(sr,
                             detail(sr, texts::screenRecordingUse, help.screenRecordingMissing));
}

void MenuView::showCopied() {
  // Buttons of address rows that were rebuilt are gone.
  std::erase_if(copyButtons_, [](const auto& entry) { return entry.first.isNull(); });
  for (auto& [button, text] : copyButtons_)
    button->setIcon(icon(copied_.is(text()) ? Icon::copied : Icon::copy));
}

}  // namespace vorlane::ui
