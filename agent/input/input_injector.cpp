#include "input/input_injector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "input/key_codes.hpp"
#include "input/unicode_text.hpp"

namespace vorlane {
namespace {

constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t tabKeyCode = 48;

InputRect unionOf(const InputRect& a, const InputRect& b) {
  double minX = std::min(a.minX(), b.minX());
  double minY = std::min(a.minY(), b.minY());
  double maxX = std::max(a.maxX(), b.maxX());
  double maxY = std::max(a.maxY(), b.maxY());
  return {minX, minY, maxX - minX, maxY - minY};
}

// Nearest whole number, halves away from zero, saturated to 32 bits. No value when the delta
// is not finite or lies outside the 64-bit range, where no conversion is meaningful.
std::optional<std::int32_t> wheelDelta(double pixels) {
  if (!std::isfinite(pixels)) return std::nullopt;
  double rounded = std::round(pixels);
  constexpr double int64Limit = 9223372036854775808.0;  // 2^63
  if (rounded >= int64Limit || rounded < -int64Limit) return std::nullopt;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, lo, hi));
}

std::uint64_t flagsOf(Modifiers modifiers) {
  std::uint64_t flags = 0;
  if (modifiers.contains(Modifiers::command)) flags |= commandKeyFlag;
  if (modifiers.contains(Modifiers::option)) flags |= optionKeyFlag;
  if (modifiers.contains(Modifiers::control)) flags |= controlKeyFlag;
  if (modifiers.contains(Modifiers::shift)) flags |= shiftKeyFlag;
  return flags;
}

}  // namespace

InputInjector::InputInjector() = default;

InputInjector::InputInjector(std::shared_ptr<InputEventService> events, AbsoluteArea area)
    : events_(std::move(events)), area_(std::move(area)) {}

InputPoint InputInjector::pointer() {
  return events_ ? events_->pointerLocation() : InputPoint{};
}

InputPoint InputInjector::clamp(InputPoint p) {
  if (!events_) return p;
  InputRect bounds = events_->mainDisplayBounds();
  for (const InputRect& display : events_->activeDisplayBounds()) {
    bounds = unionOf(bounds, display);
  }
  return {std::min(std::max(p.x, bounds.minX()), bounds.maxX() - 1),
          std::min(std::max(p.y, bounds.minY()), bounds.maxY() - 1)};
}

void InputInjector::postMove(InputPoint to) {
  if (!events_) return;
  MouseEventType type = leftDown_    ? MouseEventType::leftMouseDragged
                        : rightDown_ ? MouseEventType::rightMouseDragged
                                     : MouseEventType::mouseMoved;
  std::int32_t button = rightDown_ && !leftDown_ ? rightButtonNumber : leftButtonNumber;
  events_->postMouse(type, to, button, 0);
}

void InputInjector::move(double dx, double dy) {
  // A NaN would survive the clamp and reach the platform as a position.
  if (std::isnan(dx)) dx = 0;
  if (std::isnan(dy)) dy = 0;
  InputPoint p = pointer();
  postMove(clamp({p.x + dx, p.y + dy}));
}

void InputInjector::moveTo(double x, double y) {
  if (!events_) return;
  std::optional<InputRect> chosen = area_ ? area_() : std::nullopt;
  const InputRect target = chosen ? *chosen : events_->mainDisplayBounds();
  // Written so that NaN becomes 0 as well.
  auto fraction = [](double f) { return f > 0 ? std::min(f, 1.0) : 0.0; };
  postMove(clamp(
      {target.minX() + fraction(x) * target.width, target.minY() + fraction(y) * target.height}));
}

void InputInjector::button(MouseButton button, bool down) {
  InputPoint p = pointer();
  bool left = button == MouseButton::left;
  (left ? leftDown_ : rightDown_) = down;
  if (!events_) return;
  MouseEventType type =
      left ? (down ? MouseEventType::leftMouseDown : MouseEventType::leftMouseUp)
           : (down ? MouseEventType::rightMouseDown : MouseEventType::rightMouseUp);
  events_->postMouse(type, p, left ? leftButtonNumber : rightButtonNumber, 0);
}

void InputInjector::click(MouseButton button, std::int64_t count) {
  if (!events_) return;
  InputPoint p = pointer();
  bool left = button == MouseButton::left;
  MouseEventType press = left ? MouseEventType::leftMouseDown : MouseEventType::rightMouseDown;
  MouseEventType release = left ? MouseEventType::leftMouseUp : MouseEventType::rightMouseUp;
  std::int32_t number = left ? leftButtonNumber : rightButtonNumber;
  std::int64_t n = count > 1 ? count : 1;
  for (std::int64_t i = 1; i <= n; ++i) {
    events_->postMouse(press, p, number, i);
    events_->postMouse(release, p, number, i);
  }
}

void InputInjector::scroll(double dx, double dy) {
  if (!events_) return;
  std::optional<std::int32_t> vertical = wheelDelta(dy);
  std::optional<std::int32_t> horizontal = wheelDelta(dx);
  if (!vertical || !horizontal) return;
  events_->postScroll(*vertical, *horizontal);
}

void InputInjector::postKey(std::uint16_t code, Modifiers modifiers) {
  if (!events_) return;
  std::uint64_t flags = flagsOf(modifiers);
  events_->postKey(code, true, flags, std::nullopt);
  events_->postKey(code, false, flags, std::nullopt);
}

void InputInjector::pressKey(SpecialKey key, Modifiers modifiers) {
  const auto& special = KeyCodes::special();
  auto hit = special.find(key);
  postKey(hit != special.end() ? hit->second : 0, modifiers);
}

void InputInjector::pressCharacter(std::string_view character, Modifiers modifiers) {
  std::string lower = lowercased(character);
  const auto& layout = KeyCodes::usLayout();
  if (auto hit = layout.find(lower); hit != layout.end()) {
    if (lower != character) modifiers.formUnion(Modifiers::shift);
    postKey(hit->second, modifiers);
    return;
  }
  type(character);
}

void InputInjector::type(std::string_view text) {
  if (!events_) return;
  for (const std::string& cluster : graphemeClusters(text)) {
    if (cluster == "\n" || cluster == "\r" || cluster == "\r\n") {
      postKey(returnKeyCode, {});
      continue;
    }
    if (cluster == "\t") {
      postKey(tabKeyCode, {});
      continue;
    }
    std::optional<std::u16string> units = toUtf16(cluster);
    auto key = KeyCodes::ascii(cluster);
    std::uint16_t code = key ? key->first : 0;
    std::uint64_t flags = key && key->second ? shiftKeyFlag : 0;
    events_->postKey(code, true, flags, units);
    events_->postKey(code, false, flags, units);
  }
}

}  // namespace vorlane
