#include "ui/history_list.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "history/history_texts.hpp"
#include "notify/connect_notices.hpp"
#include "ui/text_styles.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // a client's name is whatever it chose
  label->setText(text);
  applyStyle(*label, style, secondary);
  return label;
}

}  // namespace

HistoryList::HistoryList(std::shared_ptr<AgentState> state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)) {
  setObjectName(QString::fromLatin1(widgetName));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(plainLabel(qs(texts::recentConnections), TextStyle::caption, true, this));
  empty_ = plainLabel(qs(texts::noConnectionsYet), TextStyle::body, true, this);
  column->addWidget(empty_);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  column->addLayout(rows_);
  observer_ = state_->addObserver([this](AgentState::Property p) {
    if (p == AgentState::Property::connectedClient) showHistory();
  });
  showHistory();
}

HistoryList::~HistoryList() {
  if (observer_) state_->removeObserver(observer_);
}

void HistoryList::showHistory() {
  while (auto* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto records =
      state_->history() ? state_->history()->newest(shown) : std::vector<ConnectionRecord>{};
  empty_->setVisible(records.empty());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    auto* row = new QWidget(this);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* name = plainLabel(QString::fromStdString(printableName(r.clientName)), TextStyle::body,
                            false, row);
    lines->addWidget(name);
    std::string details = startedText(r.startedAt) + " \u00b7 " + durationText(r);
    if (!r.address.empty()) details += " \u00b7 " + r.address;
    details += " \u00b7 " + transportText(r);
    lines->addWidget(plainLabel(QString::fromStdString(details), TextStyle::caption, true, row));
    rows_->addWidget(row);
  }
}

}  // namespace vorlane::ui
