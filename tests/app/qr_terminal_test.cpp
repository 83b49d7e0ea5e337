#include "app/qr_terminal.hpp"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <sstream>

namespace vorlane {
namespace {

// Reads a drawing back into modules, each character cell being two rows: in ink form dark
// modules are the ink of half and full blocks; in colour form a space is two modules of its
// background and a half block is light where it is drawn, dark where the background shows.
// Colours other than black (30/40) and bright white (97/107) fail the read.
std::vector<std::vector<bool>> modulesOf(const std::string& drawing, bool colour) {
  std::vector<std::vector<bool>> rows;
  std::istringstream in(drawing);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<bool> top, bottom;
    int fg = -1, bg = -1;  // -1 unset, 1 dark, 0 light
    for (std::size_t i = 0; i < line.size();) {
      if (line.compare(i, 2, "\x1b[") == 0) {
        auto end = line.find('m', i);
        std::istringstream codes(line.substr(i + 2, end - i - 2));
        for (std::string code; std::getline(codes, code, ';');) {
          if (code == "30" || code == "97")
            fg = code == "30";
          else if (code == "40" || code == "107")
            bg = code == "40";
          else if (code == "0")
            fg = bg = -1;
          else
            ADD_FAILURE() << "unexpected colour " << code;
        }
        i = end + 1;
        continue;
      }
      std::string glyph = line[i] == ' ' ? " " : line.substr(i, 3);
      i += glyph.size();
      if (colour) {
        if (glyph == " ") {
          EXPECT_GE(bg, 0) << "unpainted cell";
          top.push_back(bg == 1);
          bottom.push_back(bg == 1);
        } else {
          // Only light half blocks on dark: smoothed glyph edges must never cut dark modules.
          EXPECT_TRUE(fg == 0 && bg == 1 && (glyph == "\u2580" || glyph == "\u2584")) << glyph;
          top.push_back(glyph == "\u2584");
          bottom.push_back(glyph == "\u2580");
        }
      } else {
        top.push_back(glyph == "\u2588" || glyph == "\u2580");
        bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
      }
    }
    if (colour) {
      EXPECT_TRUE(line.ends_with("\x1b[0m")) << "a line leaves its colours on";
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST(QrTerminal, DrawsEveryModuleOfLevelMWithAQuietZoneInBothForms) {
  const std::string text = "vorlane://connect?host=192.168.1.20&port=7878&token=abc%2Bdef";
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  ASSERT_NE(code, nullptr);
  const int size = code->width, quiet = 4, total = size + 2 * quiet;
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "ink");
    auto drawing = renderQrCode(text, colour);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->find('\x1b') == std::string::npos, !colour);
    auto modules = modulesOf(*drawing, colour);
    ASSERT_EQ(static_cast<int>(modules.size()), total + (total % 2));
    for (int y = 0; y < static_cast<int>(modules.size()); ++y) {
      ASSERT_EQ(static_cast<int>(modules[y].size()), total) << y;
      for (int x = 0; x < total; ++x) {
        int mx = x - quiet, my = y - quiet;
        bool dark =
            mx >= 0 && my >= 0 && mx < size && my < size && (code->data[my * size + mx] & 1);
        ASSERT_EQ(modules[y][x], dark) << x << "," << y;
      }
    }
  }
  QRcode_free(code);
}

TEST(QrTerminal, TooLongTextHasNoCode) {
  EXPECT_FALSE(renderQrCode(std::string(5000, 'x'), false));
  EXPECT_FALSE(renderQrCode(std::string(5000, 'x'), true));
}

}  // namespace
}  // namespace vorlane
