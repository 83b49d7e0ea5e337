#include "qr/qr_code.hpp"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <memory>
#include <string>

namespace vorlane {
namespace {

TEST(QrCode, IsLibqrencodesLevelMSymbolInsideAFourModuleQuietZone) {
  const std::string text = "vorlane://connect?host=192.168.1.20&port=7878&token=abc%2Bdef";
  std::unique_ptr<QRcode, decltype(&QRcode_free)> reference(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  ASSERT_TRUE(reference);
  auto code = QrCode::encode(text);
  ASSERT_TRUE(code);
  const int symbol = reference->width;
  ASSERT_EQ(code->symbolSize(), symbol);
  ASSERT_EQ(code->size(), symbol + 8);
  for (int y = -1; y <= code->size(); ++y)
    for (int x = -1; x <= code->size(); ++x) {
      const int sx = x - 4, sy = y - 4;
      const bool inside = sx >= 0 && sy >= 0 && sx < symbol && sy < symbol;
      ASSERT_EQ(code->dark(x, y), inside && (reference->data[sy * symbol + sx] & 1))
          << x << "," << y;
    }
}

TEST(QrCode, TextsNoCodeCarriesWholeHaveNone) {
  for (const std::string& text :
       {std::string(), std::string(4000, 'a'), std::string("vorlane://\0connect", 18)})
    EXPECT_FALSE(QrCode::encode(text)) << text.size();
}

}  // namespace
}  // namespace vorlane
