#pragma once

#include <memory>
#include <string>

#include "screen/video_encoder.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane::platform {

// An H.264 encoder for one stream, constrained baseline so that every browser's WebCodecs and
// hardware decoder takes it. Null where the build has no encoder or the shape is refused.
std::unique_ptr<VideoEncoder> makeH264Encoder(const VideoStreamShape& shape);

// The WebCodecs codec string ("avc1.PPCCLL") of the first SPS in an Annex-B access unit; empty
// when the unit holds none.
std::string h264CodecString(ByteView accessUnit);

}  // namespace vorlane::platform
