#include "platform/linux/x11/x11_capture_scaler.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>

namespace vorlane::platform {
namespace {

// Scaled rows added on either side of a changed band for the filter's reach: its taps lie
// within a row of the band's mapped edges at every ratio a stream uses (tests check it), and
// a second row costs little.
constexpr std::int64_t kFilterMargin = 2;

libyuv::FilterMode mode(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::none:
      return libyuv::kFilterNone;
    case ScaleFilter::linear:
      return libyuv::kFilterLinear;
    case ScaleFilter::bilinear:
      return libyuv::kFilterBilinear;
    case ScaleFilter::box:
      return libyuv::kFilterBox;
  }
  return libyuv::kFilterBox;
}

}  // namespace

std::vector<RowSpan> mergeSpans(std::vector<RowSpan> spans, std::int64_t gap) {
  std::sort(spans.begin(), spans.end(),
            [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
  std::vector<RowSpan> merged;
  for (const RowSpan& span : spans) {
    if (span.top >= span.bottom) continue;
    if (!merged.empty() && span.top <= merged.back().bottom + gap) {
      merged.back().bottom = std::max(merged.back().bottom, span.bottom);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

FrameScaler::FrameScaler(int sourceWidth, int sourceHeight, int width, int height,
                         ScaleFilter filter)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      filter_(filter),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {}

std::optional<std::vector<RowSpan>> FrameScaler::scale(
    const std::uint8_t* source, std::int64_t stride,
    const std::optional<std::vector<RowSpan>>& changed) {
  if (!changed) {
    libyuv::ARGBScale(source, static_cast<int>(stride), sourceWidth_, sourceHeight_, pixels_.data(),
                      width_ * 4, width_, height_, mode(filter_));
    return std::nullopt;
  }
  std::vector<RowSpan> scaled;
  for (const RowSpan& span : *changed) {
    // Integer arithmetic: the rows at the band's edges, widened by the filter's reach.
    const std::int64_t top = span.top * height_ / sourceHeight_ - kFilterMargin;
    const std::int64_t bottom =
        (span.bottom * height_ + sourceHeight_ - 1) / sourceHeight_ + kFilterMargin;
    scaled.push_back({std::max<std::int64_t>(top, 0), std::min<std::int64_t>(bottom, height_)});
  }
  scaled = mergeSpans(std::move(scaled));
  for (const RowSpan& span : scaled) {
    // Writes only the band's rows, computed exactly as a scale of the whole frame would.
    libyuv::ARGBScaleClip(source, static_cast<int>(stride), sourceWidth_, sourceHeight_,
                          pixels_.data(), width_ * 4, width_, height_, 0,
                          static_cast<int>(span.top), width_,
                          static_cast<int>(span.bottom - span.top), mode(filter_));
  }
  return scaled;
}

FrameImage FrameScaler::frame() const {
  return FrameImage{pixels_.data(), width_, height_, std::int64_t{width_} * 4, std::nullopt};
}

}  // namespace vorlane::platform
