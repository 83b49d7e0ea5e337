#include "ui/status_rows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "ui/icons.hpp"
#include "ui/text_styles.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

constexpr int headerIcon = 26;
constexpr int headerSpacing = 10;
constexpr int dotSize = 7;
constexpr int permissionIcon = 18;

// A monochrome drawing recoloured in `tint`.
QPixmap tinted(const QIcon& source, int size, qreal ratio, const QColor& tint) {
  QPixmap pixmap = source.pixmap(QSize(size, size), ratio);
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pixmap.rect(), tint);
  return pixmap;
}

}  // namespace

HeaderRow::HeaderRow(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(sizeHint().height());
}

void HeaderRow::setStatus(const std::string& text, StatusColor color) {
  status_ = QString::fromStdString(text);
  color_ = color;
  setAccessibleName(QString::fromUtf8(texts::appTitle) + QStringLiteral(", ") + status_);
  update();
}

QSize HeaderRow::sizeHint() const {
  QFontMetrics title(textFont(TextStyle::headline));
  QFontMetrics caption(textFont(TextStyle::caption));
  return {headerIcon + headerSpacing + 200,
          std::max(headerIcon, title.height() + 2 + caption.height())};
}

void HeaderRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  const int iconTop = (height() - headerIcon) / 2;
  p.drawPixmap(QRect(0, iconTop, headerIcon, headerIcon),
               tinted(icon(Icon::trayConnected), headerIcon, devicePixelRatioF(), accent));

  const QFont titleFont = textFont(TextStyle::headline);
  const QFont captionFont = textFont(TextStyle::caption);
  const QFontMetrics titleMetrics(titleFont), captionMetrics(captionFont);
  const int textHeight = titleMetrics.height() + 2 + captionMetrics.height();
  const int left = headerIcon + headerSpacing;
  int y = (height() - textHeight) / 2;
  p.setFont(titleFont);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(left, y, width() - left, titleMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(texts::appTitle));
  y += titleMetrics.height() + 2;

  const int rowCentre = y + captionMetrics.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(color(color_));
  p.drawEllipse(QRectF(left, rowCentre - dotSize / 2.0, dotSize, dotSize));
  const int textLeft = left + dotSize + 6;
  p.setFont(captionFont);
  p.setPen(secondaryColor(*this));
  p.drawText(QRect(textLeft, y, width() - textLeft, captionMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter,
             captionMetrics.elidedText(status_, Qt::ElideRight, width() - textLeft));
}

PermissionRow::PermissionRow(QString title, std::function<void()> grant, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), canGrant_(static_cast<bool>(grant)) {
  auto* layout = new QHBoxLayout(this);
  const QFontMetrics body(textFont(TextStyle::body)), caption(textFont(TextStyle::caption));
  layout->setContentsMargins(permissionIcon + 8, 0, 0, 0);
  layout->addStretch(1);
  grant_ = new QPushButton(QString::fromUtf8(texts::grant), this);
  grant_->setVisible(false);
  if (grant) connect(grant_, &QPushButton::clicked, this, std::move(grant));
  layout->addWidget(grant_);
  setMinimumHeight(std::max(permissionIcon, body.height() + caption.height()));
  setState(false, {});
}

void PermissionRow::setState(bool granted, const QString& detail) {
  granted_ = granted;
  detail_ = detail;
  grant_->setVisible(!granted && canGrant_);
  setAccessibleName(title_ + QStringLiteral(", ") + detail_ + QStringLiteral(", ") +
                    QString::fromUtf8(granted ? texts::granted : texts::notGranted));
  update();
}

QPushButton* PermissionRow::grantButton() const {
  return grant_->isVisibleTo(const_cast<PermissionRow*>(this)) ? grant_ : nullptr;
}

void PermissionRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QIcon mark = icon(granted_ ? Icon::granted : Icon::missing);
  p.drawPixmap(QRect(0, (height() - permissionIcon) / 2, permissionIcon, permissionIcon),
               mark.pixmap(QSize(permissionIcon, permissionIcon), devicePixelRatioF()));
  const QFont titleFont = textFont(TextStyle::body), captionFont = textFont(TextStyle::caption);
  const QFontMetrics titleMetrics(titleFont), captionMetrics(captionFont);
  const int left = permissionIcon + 8;
  int y = (height() - titleMetrics.height() - captionMetrics.height()) / 2;
  const int textWidth = (grant_->isVisible() ? grant_->x() - 6 : width()) - left;
  p.setFont(titleFont);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             title_);
  p.setFont(captionFont);
  p.setPen(secondaryColor(*this));
  p.drawText(QRect(left, y + titleMetrics.height(), textWidth, captionMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter,
             captionMetrics.elidedText(detail_, Qt::ElideRight, textWidth));
}

}  // namespace vorlane::ui
