#include "platform/linux/gnome/changed_rows.hpp"

#include <algorithm>
#include <cstring>

namespace vorlane::platform {

std::optional<std::vector<RowSpan>> ChangedRows::update(const std::uint8_t* pixels,
                                                        std::int64_t stride, std::int64_t width,
                                                        std::int64_t height) {
  const std::int64_t rowBytes = width * 4;
  const bool fresh = width != width_ || height != height_;
  if (fresh) {
    width_ = width;
    height_ = height;
    pixels_.resize(static_cast<std::size_t>(rowBytes * height));
  }
  std::vector<RowSpan> changed;
  for (std::int64_t top = 0; top < height; top += kBand) {
    const std::int64_t bottom = std::min(top + kBand, height);
    bool differs = fresh;
    for (std::int64_t y = top; y < bottom && !differs; ++y)
      differs = std::memcmp(pixels + y * stride, pixels_.data() + y * rowBytes,
                            static_cast<std::size_t>(rowBytes)) != 0;
    if (!differs) continue;
    for (std::int64_t y = top; y < bottom; ++y)
      std::memcpy(pixels_.data() + y * rowBytes, pixels + y * stride,
                  static_cast<std::size_t>(rowBytes));
    if (!changed.empty() && changed.back().bottom == top)
      changed.back().bottom = bottom;
    else
      changed.push_back({top, bottom});
  }
  if (fresh) return std::nullopt;
  return changed;
}

FrameImage ChangedRows::frame() const {
  return FrameImage{pixels_.data(), width_, height_, width_ * 4, std::nullopt};
}

}  // namespace vorlane::platform
