#pragma once

// A QR code of a text at error correction level M (libqrencode), with its quiet zone.

#include <optional>
#include <string_view>
#include <vector>

namespace vorlane {

class QrCode {
 public:
  // Light modules on every side of the symbol, the four the QR standard asks for. A view that
  // sets the code on light of its own may let that light stand in for the outer ones.
  static constexpr int quietZone = 4;

  // None when the text is empty, holds a NUL byte, or fits in no version of the code.
  static std::optional<QrCode> encode(std::string_view text);

  // Modules a side: the symbol and the quiet zone around it.
  int size() const { return symbolSize_ + 2 * quietZone; }
  // Modules a side of the symbol alone.
  int symbolSize() const { return symbolSize_; }
  // Counted from the outer corner of the quiet zone; every module outside the symbol is light.
  bool dark(int x, int y) const;

 private:
  QrCode(int symbolSize, std::vector<bool> modules)
      : symbolSize_(symbolSize), modules_(std::move(modules)) {}

  int symbolSize_;
  std::vector<bool> modules_;  // the symbol's, row by row
};

}  // namespace vorlane
