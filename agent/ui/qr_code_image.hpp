#pragma once

// A QR code of a text (error correction M) and the widget that shows it: scaled without
// smoothing into its frame, on white with rounded corners, whatever the palette.

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>

namespace vorlane::ui {

// One pixel a module, the quiet zone included; no value when the text cannot be encoded.
std::optional<QImage> makeQrCodeImage(const std::string& text);

class QrCodeView final : public QWidget {
 public:
  static constexpr int frameSize = 200;
  static constexpr int padding = 10;
  static constexpr int cornerRadius = 10;
  // Of the code's quiet zone, the modules drawn inside the card's padding.
  static constexpr int quietModulesShown = 1;

  explicit QrCodeView(QWidget* parent = nullptr);

  void setText(const std::string& text);
  // False when the text could not be encoded and the failure text shows instead.
  bool hasCode() const { return image_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string text_;
  std::optional<QImage> image_;
};

}  // namespace vorlane::ui
