#include "ui/qr_code_image.hpp"

#include <QPainter>
#include <QPainterPath>
#include "qr/qr_code.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {

std::optional<QImage> makeQrCodeImage(const std::string& text) {
  auto code = QrCode::encode(text);
  if (!code) return std::nullopt;
  const int side = code->size();
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int y = 0; y < side; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < side; ++x)
      if (code->dark(x, y)) row[x] = 0;
  }
  return image;
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setFixedSize(frameSize, frameSize);
  setAccessibleName(QString::fromUtf8(texts::qrCodeLabel));
}

void QrCodeView::setText(const std::string& text) {
  if (text == text_ && !text_.empty()) return;
  text_ = text;
  image_ = makeQrCodeImage(text);
  update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromUtf8(texts::qrCodeFailed));
    return;
  }
  // The code is square, so fitting it into the padded frame fills it.
  const int side = frameSize - 2 * padding;
  const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath card;
  card.addRoundedRect(target.adjusted(-padding, -padding, padding, padding), cornerRadius,
                      cornerRadius);
  painter.fillPath(card, Qt::white);
  // Nearest neighbour keeps every module sharp-edged at any device pixel ratio.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The card's padding stands in for the outer modules of the quiet zone, so the code can be as
  // large as the frame allows.
  const int hidden = QrCode::quietZone - quietModulesShown;
  painter.drawImage(target, *image_, image_->rect().adjusted(hidden, hidden, -hidden, -hidden));
}

}  // namespace vorlane::ui
