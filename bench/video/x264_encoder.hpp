#pragma once

// x264 behind the agent's VideoEncoder seam, for the benchmark's comparison only: x264 is
// GPL, and the agent ships OpenH264.

#include <memory>

#include "screen/video_encoder.hpp"

namespace vorlane::bench {

// `threads` 0 lets x264 choose. Null where x264 refuses the shape.
std::unique_ptr<VideoEncoder> makeX264Encoder(const VideoStreamShape& shape, const char* preset,
                                              int threads);

}  // namespace vorlane::bench
