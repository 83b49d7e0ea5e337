#include "platform/linux/h264/h264_encoder_linux.hpp"

namespace vorlane::platform {

std::unique_ptr<VideoEncoder> makeH264Encoder(const VideoStreamShape&) {
  return nullptr;
}

}  // namespace vorlane::platform
