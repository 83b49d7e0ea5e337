#include "qr/qr_code.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace vorlane {

std::optional<QrCode> QrCode::encode(std::string_view text) {
  // libqrencode reads a C string, so a NUL byte would cut the text short.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string data(text);
  // One 8-bit segment of the bytes as they are, the smallest version that holds them.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return std::nullopt;
  const int side = code->width;
  std::vector<bool> modules(static_cast<std::size_t>(side) * side);
  for (std::size_t i = 0; i < modules.size(); ++i) modules[i] = (code->data[i] & 1) != 0;
  return QrCode(side, std::move(modules));
}

bool QrCode::dark(int x, int y) const {
  x -= quietZone;
  y -= quietZone;
  if (x < 0 || y < 0 || x >= symbolSize_ || y >= symbolSize_) return false;
  return modules_[static_cast<std::size_t>(y) * symbolSize_ + x];
}

}  // namespace vorlane
