// Zoom-and-pan arithmetic of the screen viewer, the same rules as the kit's ZoomViewport.
//
// Rectangles are {x, y, width, height}; `base` is where the whole image is drawn at scale 1,
// `bounds` the visible area. At scale s the image is s times the base, centred on the base
// centre shifted by `offset`.

export const maxScale = 5;

// Measures of the standardised rectangle: a negative width or height counts as positive with
// the origin moved to the other edge.
function measures(r) {
  const width = Math.abs(r.width);
  const height = Math.abs(r.height);
  const minX = r.width < 0 ? r.x + r.width : r.x;
  const minY = r.height < 0 ? r.y + r.height : r.y;
  return { minX, minY, width, height, midX: minX + width * 0.5, midY: minY + height * 0.5 };
}

// Written so that not-a-number fails the comparisons and leaves the value alone.
function limited(value, limit) {
  if (value < -limit) value = -limit;
  if (value > limit) value = limit;
  return value;
}

function nonNegative(limit) {
  return limit >= 0 ? limit : 0;
}

export class ZoomViewport {
  constructor(scale = 1, offset = { width: 0, height: 0 }) {
    this.scale = scale;
    this.offset = { width: offset.width, height: offset.height };
  }

  get isZoomed() {
    return this.scale > 1.01;
  }

  displayedRect(base) {
    const b = measures(base);
    const w = b.width * this.scale;
    const h = b.height * this.scale;
    return {
      x: b.midX - w * 0.5 + this.offset.width,
      y: b.midY - h * 0.5 + this.offset.height,
      width: w,
      height: h,
    };
  }

  // Multiplies the scale by `factor` (kept within 1 to maxScale) so that the image point under
  // `around` stays in place, then clamps. A factor that is not a finite positive number does
  // nothing.
  zoom(factor, around, base, bounds) {
    if (!Number.isFinite(factor) || !(factor > 0)) return;
    const before = measures(this.displayedRect(base));
    let next = this.scale * factor;
    if (next <= 1) next = 1;
    if (next > maxScale) next = maxScale;
    const k = next / this.scale;
    const x = around.x - k * (around.x - before.minX);
    const y = around.y - k * (around.y - before.minY);
    const b = measures(base);
    this.scale = next;
    this.offset = {
      width: x - (b.midX - b.width * next * 0.5),
      height: y - (b.midY - b.height * next * 0.5),
    };
    this.clamp(base, bounds);
  }

  // Keeps the magnified image's edges outside `bounds`; an image smaller than the bounds in one
  // direction stays centred in that direction. At scale 1 or less the offset is zero.
  clamp(base, bounds) {
    if (!(this.scale > 1)) {
      this.offset = { width: 0, height: 0 };
      return;
    }
    const b = measures(base);
    const v = measures(bounds);
    const lx = nonNegative((b.width * this.scale - v.width) * 0.5);
    const ly = nonNegative((b.height * this.scale - v.height) * 0.5);
    this.offset = { width: limited(this.offset.width, lx), height: limited(this.offset.height, ly) };
  }

  pan(by, base, bounds) {
    this.offset = { width: this.offset.width + by.width, height: this.offset.height + by.height };
    this.clamp(base, bounds);
  }

  reset() {
    this.scale = 1;
    this.offset = { width: 0, height: 0 };
  }

  // `point` as fractions of the displayed image, each in [0, 1); null outside the image (its
  // maximum edges excluded) or when the image has no area.
  normalized(point, base) {
    const r = measures(this.displayedRect(base));
    if (!(r.width > 0) || !(r.height > 0)) return null;
    const inside =
      r.minX <= point.x && point.x < r.minX + r.width && r.minY <= point.y && point.y < r.minY + r.height;
    if (!inside) return null;
    return { x: (point.x - r.minX) / r.width, y: (point.y - r.minY) / r.height };
  }
}
