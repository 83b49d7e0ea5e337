#include "app/qr_terminal.hpp"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <sstream>

namespace vorlane {
namespace {

// Reads the drawing back into modules: each character cell is two rows.
std::vector<std::vector<bool>> modulesOf(const std::string& drawing) {
  std::vector<std::vector<bool>> rows;
  std::istringstream in(drawing);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      std::string glyph = line.substr(i, 3);
      i += 3;
      top.push_back(glyph == "\u2588" || glyph == "\u2580");
      bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST(QrTerminal, DrawsEveryModuleOfLevelMWithAQuietZone) {
  const std::string text = "vorlane://connect?host=192.168.1.20&port=7878&token=abc%2Bdef";
  auto drawing = renderQrCode(text, false);
  ASSERT_TRUE(drawing);
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(code, nullptr);
  const int size = code->width, quiet = 4, total = size + 2 * quiet;
  auto modules = modulesOf(*drawing);
  ASSERT_EQ(static_cast<int>(modules.size()), total + (total % 2));
  for (int y = 0; y < static_cast<int>(modules.size()); ++y) {
    ASSERT_EQ(static_cast<int>(modules[y].size()), total) << y;
    for (int x = 0; x < total; ++x) {
      int mx = x - quiet, my = y - quiet;
      bool dark = mx >= 0 && my >= 0 && mx < size && my < size && (code->data[my * size + mx] & 1);
      ASSERT_EQ(modules[y][x], dark) << x << "," << y;
    }
  }
  QRcode_free(code);
}

TEST(QrTerminal, ColourWrapsEachLineAndTooLongTextFails) {
  auto drawing = renderQrCode("hello", true);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->rfind("\x1b[30;107m", 0), 0u);
  EXPECT_NE(drawing->find("\x1b[0m\n"), std::string::npos);
  EXPECT_FALSE(renderQrCode(std::string(5000, 'x'), false));
}

}  // namespace
}  // namespace vorlane
