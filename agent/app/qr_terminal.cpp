#include "app/qr_terminal.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace vorlane {

std::optional<std::string> renderQrCode(std::string_view text, bool colour) {
  std::string data(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return std::nullopt;
  constexpr int quiet = 4;
  const int size = code->width;
  const int total = size + 2 * quiet;
  auto dark = [&](int x, int y) {
    x -= quiet;
    y -= quiet;
    if (x < 0 || y < 0 || x >= size || y >= size) return false;
    return (code->data[y * size + x] & 1) != 0;
  };
  std::string out;
  for (int y = 0; y < total; y += 2) {
    if (colour) out += "\x1b[30;107m";
    for (int x = 0; x < total; ++x) {
      bool top = dark(x, y), bottom = dark(x, y + 1);
      out += top ? (bottom ? "\u2588" : "\u2580") : (bottom ? "\u2584" : " ");
    }
    if (colour) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace vorlane
