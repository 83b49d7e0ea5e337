#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlane {

// Rows `top` up to, not including, `bottom`.
struct RowSpan {
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  bool operator==(const RowSpan&) const = default;
};

// One captured frame in 32-bit BGRA (bytes B, G, R, A; alpha unused), top row first. The pixels
// belong to whoever produced the frame and are valid only for the call that hands them over.
struct FrameImage {
  const std::uint8_t* pixels = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;  // bytes from one row to the next
  // The rows that may differ from the stream's previous frame, in order and apart; no value
  // when any row may (the first frame of a stream among them).
  std::optional<std::vector<RowSpan>> changedRows = std::nullopt;
  // The size to encode the frame at, where the encoder scales it as it converts it (see
  // `encoderScales`); zero for its own size. `changedRows` stay rows of `pixels`.
  std::int64_t encodedWidth = 0;
  std::int64_t encodedHeight = 0;
};

}  // namespace vorlane
