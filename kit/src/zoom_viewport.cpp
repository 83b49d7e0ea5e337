#include "vorlane/zoom_viewport.hpp"

#include <cmath>

namespace vorlane {
namespace {

// Comparisons written so that not-a-number fails the test and leaves the value alone.
double limited(double value, double limit) {
  if (value < -limit) value = -limit;
  if (value > limit) value = limit;
  return value;
}

double nonNegative(double limit) {
  return limit >= 0 ? limit : 0;
}

}  // namespace

Rect ZoomViewport::displayedRect(const Rect& base) const {
  const double w = base.width() * scale;
  const double h = base.height() * scale;
  return Rect(base.midX() - w * 0.5 + offset.width, base.midY() - h * 0.5 + offset.height, w, h);
}

void ZoomViewport::zoom(double factor, Point around, const Rect& base, const Rect& bounds) {
  if (!std::isfinite(factor) || !(factor > 0)) return;
  const Rect before = displayedRect(base);

  double next = scale * factor;
  if (next <= 1) next = 1;
  if (next > maxScale) next = maxScale;
  const double k = next / scale;

  const double x = around.x - k * (around.x - before.minX());
  const double y = around.y - k * (around.y - before.minY());
  scale = next;
  offset = Size{x - (base.midX() - base.width() * next * 0.5),
                y - (base.midY() - base.height() * next * 0.5)};
  clamp(base, bounds);
}

void ZoomViewport::clamp(const Rect& base, const Rect& bounds) {
  if (!(scale > 1)) {
    offset = Size{0, 0};
    return;
  }
  const double lx = nonNegative((base.width() * scale - bounds.width()) * 0.5);
  const double ly = nonNegative((base.height() * scale - bounds.height()) * 0.5);
  offset = Size{limited(offset.width, lx), limited(offset.height, ly)};
}

void ZoomViewport::pan(Size by, const Rect& base, const Rect& bounds) {
  offset.width += by.width;
  offset.height += by.height;
  clamp(base, bounds);
}

void ZoomViewport::reset() {
  scale = 1;
  offset = Size{0, 0};
}

std::optional<Point> ZoomViewport::normalized(Point point, const Rect& base) const {
  const Rect r = displayedRect(base);
  if (!(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
  const bool inside =
      r.minX() <= point.x && point.x < r.maxX() && r.minY() <= point.y && point.y < r.maxY();
  if (!inside) return std::nullopt;
  return Point{(point.x - r.minX()) / r.width(), (point.y - r.minY()) / r.height()};
}

}  // namespace vorlane
