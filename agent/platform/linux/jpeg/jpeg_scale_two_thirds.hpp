#pragma once

// The encoder's own downscale to two thirds: every 3x3 block of BGRX pixels becomes 2x2, each
// the exact area average of the source it covers (weights 4, 2, 2, 1 of 9), rounded to nearest.
// It runs a band at a time into a buffer that stays in the cache, straight before the colour
// conversion, so that no scaled copy of the whole frame is ever written or read.

#include <cstdint>

namespace vorlane::platform {

// `rows` (even) rows of `width` (even) pixels from the 3 * rows / 2 source rows at `source`.
void scaleTwoThirds(const std::uint8_t* source, std::int64_t sourceStride, int width, int rows,
                    std::uint8_t* out, std::int64_t outStride);

}  // namespace vorlane::platform
