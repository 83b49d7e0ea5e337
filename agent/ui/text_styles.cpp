#include "ui/text_styles.hpp"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace vorlane::ui {

QFont textFont(TextStyle style, bool monospaced) {
  QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  int pixels = 13;
  bool bold = false;
  switch (style) {
    case TextStyle::body:
      break;
    case TextStyle::headline:
      bold = true;
      break;
    case TextStyle::callout:
      pixels = 12;
      break;
    case TextStyle::subheadline:
      pixels = 12;
      bold = true;
      break;
    case TextStyle::caption:
    case TextStyle::caption2:  // one size on Linux: smaller would not be legible
      pixels = 11;
      break;
  }
  f.setPixelSize(pixels);
  if (bold) f.setWeight(QFont::DemiBold);
  return f;
}

QColor secondaryColor(const QWidget& widget) {
  QColor c = widget.palette().color(QPalette::WindowText);
  c.setAlphaF(0.62f);
  return c;
}

QColor color(StatusColor which) {
  switch (which) {
    case StatusColor::gray:
      return QColor(0x8e, 0x8e, 0x93);
    case StatusColor::orange:
      return orangeColor();
    case StatusColor::green:
      return QColor(0x34, 0xc7, 0x59);
    case StatusColor::red:
      return QColor(0xff, 0x3b, 0x30);
  }
  return {};
}

QColor orangeColor() {
  return QColor(0xf0, 0x8c, 0x00);
}

void applyStyle(QWidget& widget, TextStyle text, bool secondary, bool monospaced) {
  widget.setFont(textFont(text, monospaced));
  if (secondary) {
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, secondaryColor(widget));
    widget.setPalette(p);
  }
}

}  // namespace vorlane::ui
