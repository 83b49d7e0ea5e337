#pragma once

// The zoom-and-pan arithmetic of a viewer showing the remote screen image.
//
// The caller passes two rectangles on every call: `base`, where the whole image is drawn at
// scale 1, and `bounds`, the visible area of the view. At scale s the image is s times the base
// rectangle, centred on the base centre shifted by `offset`.

#include <cmath>
#include <optional>

namespace vorlane {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Measures are those of the standardised rectangle: a negative width or height counts as
// positive with the origin moved to the other edge.
struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
  constexpr Rect(double x, double y, double width, double height)
      : origin{x, y}, size{width, height} {}

  double width() const { return std::abs(size.width); }
  double height() const { return std::abs(size.height); }
  double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
  double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
  double midX() const { return minX() + width() * 0.5; }
  double midY() const { return minY() + height() * 0.5; }
  double maxX() const { return minX() + width(); }
  double maxY() const { return minY() + height(); }

  bool operator==(const Rect&) const = default;
};

struct ZoomViewport {
  static constexpr double maxScale = 5;

  double scale = 1;  // 1 to maxScale after any zoom
  Size offset;       // of the magnified image's centre from the base centre, in view units

  ZoomViewport(double scale, Size offset) : scale(scale), offset(offset) {}

  bool isZoomed() const { return scale > 1.01; }

  // Where the magnified image lies.
  Rect displayedRect(const Rect& base) const;

  // Multiplies the scale by `factor` (kept within 1 to maxScale) so that the image point under
  // `around` stays in place, then clamps. A factor that is not a finite positive number does
  // nothing.
  void zoom(double factor, Point around, const Rect& base, const Rect& bounds);

  // Limits the offset so the magnified image keeps its edges outside `bounds`; an image
  // smaller than the bounds in one direction stays centred in that direction. At scale 1 or
  // less the offset is zero.
  void clamp(const Rect& base, const Rect& bounds);

  void pan(Size by, const Rect& base, const Rect& bounds);

  void reset();

  // `point` as fractions of the displayed image, each in [0, 1): no value outside the image
  // (its maximum edges excluded) or when the image has no area.
  std::optional<Point> normalized(Point point, const Rect& base) const;

  bool operator==(const ZoomViewport&) const = default;
};

}  // namespace vorlane
