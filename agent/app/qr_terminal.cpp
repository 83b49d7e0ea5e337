#include "app/qr_terminal.hpp"

#include <functional>
#include <string>

#include "qr/qr_code.hpp"

namespace vorlane {
namespace {

constexpr std::string_view kUpperHalf = "\u2580";
constexpr std::string_view kLowerHalf = "\u2584";
constexpr std::string_view kFullBlock = "\u2588";

// Black and bright white, the two colours every terminal palette keeps far apart: the
// background of dark and of light cells, and the light glyph on a dark one.
constexpr std::string_view kDarkBackground = "\x1b[40m";
constexpr std::string_view kLightBackground = "\x1b[107m";
constexpr std::string_view kLightOnDark = "\x1b[97;40m";

void paintLine(std::string& out, int width, const std::function<bool(int)>& upper,
               const std::function<bool(int)>& lower) {
  std::string_view colours;  // the ones in effect
  for (int x = 0; x < width; ++x) {
    bool top = upper(x), bottom = lower(x);
    std::string_view want = top != bottom ? kLightOnDark : top ? kDarkBackground : kLightBackground;
    // A space needs only its background; light-on-dark has a dark one too.
    bool same = want == colours || (want == kDarkBackground && colours == kLightOnDark);
    if (!same) out += colours = want;
    out += top == bottom ? " " : (top ? kLowerHalf : kUpperHalf);
  }
  out += "\x1b[0m\n";
}

void inkLine(std::string& out, int width, const std::function<bool(int)>& upper,
             const std::function<bool(int)>& lower) {
  for (int x = 0; x < width; ++x) {
    bool top = upper(x), bottom = lower(x);
    out += top ? (bottom ? kFullBlock : kUpperHalf) : (bottom ? kLowerHalf : " ");
  }
  out += '\n';
}

}  // namespace

std::optional<std::string> renderQrCode(std::string_view text, bool colour) {
  auto code = QrCode::encode(text);
  if (!code) return std::nullopt;
  const int total = code->size();
  std::string out;
  for (int y = 0; y < total; y += 2) {
    auto upper = [&](int x) { return code->dark(x, y); };
    auto lower = [&](int x) { return code->dark(x, y + 1); };
    (colour ? paintLine : inkLine)(out, total, upper, lower);
  }
  return out;
}

}  // namespace vorlane
