#include "ui/pairing_section.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "state/pairing.hpp"
#include "ui/qr_code_image.hpp"
#include "ui/text_styles.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

QLabel* label(std::string_view text, TextStyle textStyle, bool secondary, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent);
  applyStyle(*l, textStyle, secondary);
  return l;
}

}  // namespace

PairingSection::PairingSection(std::shared_ptr<AgentState> state, std::string computerName,
                               MakeCopyButton makeCopyButton, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), computerName_(std::move(computerName)) {
  lastToken_ = state_->token();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(label(texts::pairPhone, TextStyle::subheadline, false, this));
  auto* subtitle = label(texts::scanWithPhone, TextStyle::caption, true, this);
  subtitle->setWordWrap(true);
  // Word wrap alone would pick a narrow column and three lines.
  subtitle->setMinimumWidth(190);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  header->addStretch(1);
  toggle_ = new QPushButton(this);
  connect(toggle_, &QPushButton::clicked, this, [this] {
    shown_ = !shown_;
    showState();
  });
  header->addWidget(toggle_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  details_ = new QWidget(this);
  auto* detailColumn = new QVBoxLayout(details_);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(10);

  // Two halves of one control, so the choice reads as which code, not as two actions.
  auto* choice = new QHBoxLayout;
  choice->setSpacing(0);
  auto* group = new QButtonGroup(this);
  for (auto [button, text] :
       {std::pair{&phoneApp_, texts::phoneApp}, std::pair{&webBrowser_, texts::webBrowser}}) {
    *button = new QPushButton(QString::fromUtf8(text.data(), qsizetype(text.size())), details_);
    (*button)->setCheckable(true);
    applyStyle(**button, TextStyle::caption);
    group->addButton(*button);
    choice->addWidget(*button);
  }
  phoneApp_->setChecked(true);
  connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    browserChosen_ = button == webBrowser_;
    showState();
  });
  detailColumn->addLayout(choice);

  appPage_ = new QWidget(details_);
  auto* appColumn = new QVBoxLayout(appPage_);
  appColumn->setContentsMargins(0, 0, 0, 0);
  appColumn->setSpacing(10);
  code_ = new QrCodeView(appPage_);
  appColumn->addWidget(code_, 0, Qt::AlignHCenter);

  notes_ = new QWidget(appPage_);
  auto* notes = new QVBoxLayout(notes_);
  notes->setContentsMargins(0, 0, 0, 0);
  notes->setSpacing(2);
  notes->addWidget(label(texts::phoneTriesInOrder, TextStyle::caption2, true, notes_));
  hostLines_ = new QVBoxLayout;
  hostLines_->setSpacing(2);
  notes->addLayout(hostLines_);
  homeNetworkOnly_ = label(texts::homeNetworkOnly, TextStyle::caption2, false, notes_);
  homeNetworkOnly_->setWordWrap(true);
  QPalette orange = homeNetworkOnly_->palette();
  orange.setColor(QPalette::WindowText, orangeColor());
  homeNetworkOnly_->setPalette(orange);
  notes->addWidget(homeNetworkOnly_);
  notes->addWidget(label(texts::containsToken, TextStyle::caption2, true, notes_));
  appColumn->addWidget(notes_);
  detailColumn->addWidget(appPage_);
  browserPage_ = makeBrowserPage(makeCopyButton);
  detailColumn->addWidget(browserPage_);
  column->addWidget(details_);

  observer_ = state_->addObserver([this](AgentState::Property p) { onStateChanged(p); });
  showState();
}

QWidget* PairingSection::makeBrowserPage(const MakeCopyButton& makeCopyButton) {
  auto* page = new QWidget(details_);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  browserCode_ = new QrCodeView(page);
  browserCode_->setAccessibleName(QString::fromUtf8(texts::browserQrCodeLabel));
  column->addWidget(browserCode_, 0, Qt::AlignHCenter);

  auto* notes = new QVBoxLayout;
  notes->setSpacing(2);
  auto* heading = label(texts::openInBrowserOnly, TextStyle::caption2, true, page);
  heading->setWordWrap(true);
  notes->addWidget(heading);
  // A link in full, to read and type elsewhere: it breaks where it must, never cut short.
  auto linkRow = [&](QLabel*& text, std::function<std::string()> copied) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    text = new QLabel(page);
    applyStyle(*text, TextStyle::caption2, false, true);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    row->addWidget(makeCopyButton(std::move(copied), page), 0, Qt::AlignVCenter);
    notes->addLayout(row);
  };
  linkRow(secureBrowserLinkText_, [this] { return secureBrowserLink_; });
  auto* secureNote = label(texts::secureBrowserLinkNote, TextStyle::caption2, true, page);
  secureNote->setWordWrap(true);
  notes->addWidget(secureNote);
  notes->addSpacing(6);
  auto* plainHeading = label(texts::plainBrowserLinkHeading, TextStyle::caption2, true, page);
  plainHeading->setWordWrap(true);
  notes->addWidget(plainHeading);
  linkRow(browserLinkText_, [this] { return browserLink_; });
  notes->addWidget(label(texts::containsToken, TextStyle::caption2, true, page));
  column->addLayout(notes);
  return page;
}

PairingSection::~PairingSection() {
  state_->removeObserver(observer_);
}

void PairingSection::onStateChanged(AgentState::Property property) {
  if (property == AgentState::Property::token) {
    // A code with an outdated token must never stay on screen.
    if (state_->token() != lastToken_) shown_ = false;
    lastToken_ = state_->token();
    showState();
  } else if (property == AgentState::Property::addresses ||
             property == AgentState::Property::certificate) {
    showState();
  }
}

void PairingSection::showState() {
  const auto& all = state_->addresses();
  toggle_->setText(QString::fromUtf8(shown_ ? texts::hideQr : texts::showQr));
  toggle_->setEnabled(!all.empty());
  const bool open = shown_ && !all.empty();
  link_.clear();
  browserLink_.clear();
  secureBrowserLink_.clear();
  if (!all.empty()) {
    const Pairing pairing(all, state_->port(), state_->token(), computerName_,
                          state_->certificate().fingerprint);
    link_ = pairing.link.urlString();
    browserLink_ = pairing.browserLink();
    secureBrowserLink_ = pairing.secureBrowserLink();
    if (open && browserChosen_)
      browserCode_->setText(secureBrowserLink_.empty() ? browserLink_ : secureBrowserLink_);
    if (open && !browserChosen_) {
      code_->setText(link_);
      auto lines = pairing.hostLines();
      if (lines != noted_) {
        noted_ = std::move(lines);
        while (auto* item = hostLines_->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        for (const auto& line : noted_) {
          auto* l = new QLabel(QString::fromStdString(line), notes_);
          applyStyle(*l, TextStyle::caption2, false, true);
          hostLines_->addWidget(l);
        }
      }
      homeNetworkOnly_->setVisible(!pairing.hasTailscale());
    }
  }
  // The link holds the token: no widget keeps it while it is not on screen.
  const bool browserShown = open && browserChosen_;
  browserLinkText_->setText(browserShown ? QString::fromStdString(browserLink_) : QString());
  secureBrowserLinkText_->setText(browserShown ? QString::fromStdString(secureBrowserLink_)
                                               : QString());
  appPage_->setVisible(!browserChosen_);
  browserPage_->setVisible(browserChosen_);
  details_->setVisible(open);
}

}  // namespace vorlane::ui
