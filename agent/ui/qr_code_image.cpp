#include "ui/qr_code_image.hpp"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "ui/ui_texts.hpp"

namespace vorlane::ui {

std::optional<QImage> makeQrCodeImage(const std::string& text) {
  // An empty text or one with a NUL byte cannot be carried whole.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
  if (!code) return std::nullopt;
  const int modules = code->width;
  const int side = modules + 2;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int y = 0; y < modules; ++y) {
    uchar* row = image.scanLine(y + 1);
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1) row[x + 1] = 0;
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
  painter.drawImage(target, *image_);
}

}  // namespace vorlane::ui
