#include "x264_encoder.hpp"

#include <libyuv/convert.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace vorlane::bench {
namespace {

class X264Encoder final : public VideoEncoder {
 public:
  X264Encoder(x264_t* encoder, const VideoStreamShape& shape) : encoder_(encoder), shape_(shape) {
    x264_picture_init(&picture_);
    picture_.img.i_csp = X264_CSP_I420;
    picture_.img.i_plane = 3;
    const int w = shape.width, h = shape.height;
    planes_[0].resize(std::size_t(w) * h);
    planes_[1].resize(std::size_t(w / 2) * (h / 2));
    planes_[2].resize(std::size_t(w / 2) * (h / 2));
    for (int i = 0; i < 3; ++i) {
      picture_.img.plane[i] = planes_[i].data();
      picture_.img.i_stride[i] = i == 0 ? w : w / 2;
    }
  }
  ~X264Encoder() override { x264_encoder_close(encoder_); }

  std::optional<VideoAccessUnit> encode(const FrameImage& frame, bool keyframe) override {
    libyuv::ARGBToI420(frame.pixels, int(frame.stride), planes_[0].data(), shape_.width,
                       planes_[1].data(), shape_.width / 2, planes_[2].data(), shape_.width / 2,
                       shape_.width, shape_.height);
    picture_.i_pts = pts_++;
    picture_.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_, &nals, &count, &picture_, &out);
    if (size <= 0) return std::nullopt;
    VideoAccessUnit unit;
    unit.keyframe = out.b_keyframe != 0;
    unit.bytes.assign(nals[0].p_payload, nals[0].p_payload + size);
    return unit;
  }

  void setBitrate(int bitsPerSecond) override {
    x264_param_t param;
    x264_encoder_parameters(encoder_, &param);
    param.rc.i_bitrate = bitsPerSecond / 1000;
    param.rc.i_vbv_max_bitrate = bitsPerSecond / 1000;
    x264_encoder_reconfig(encoder_, &param);
  }

 private:
  x264_t* encoder_;
  VideoStreamShape shape_;
  x264_picture_t picture_{};
  std::vector<std::uint8_t> planes_[3];
  std::int64_t pts_ = 0;
};

}  // namespace

std::unique_ptr<VideoEncoder> makeX264Encoder(const VideoStreamShape& shape, const char* preset,
                                              int threads) {
  x264_param_t param;
  if (x264_param_default_preset(&param, preset, "zerolatency") < 0) return nullptr;
  param.i_width = shape.width;
  param.i_height = shape.height;
  param.i_csp = X264_CSP_I420;
  param.i_fps_num = static_cast<std::uint32_t>(shape.framesPerSecond);
  param.i_fps_den = 1;
  param.i_threads = threads;
  param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = shape.bitsPerSecond / 1000;
  param.rc.i_vbv_max_bitrate = shape.bitsPerSecond / 1000;
  param.rc.i_vbv_buffer_size = shape.bitsPerSecond / 1000 / 2;
  param.vui.i_colmatrix = 6;  // BT.601, as libyuv converts
  param.vui.i_transfer = 13;  // sRGB
  param.vui.i_colorprim = 1;
  if (x264_param_apply_profile(&param, "baseline") < 0) return nullptr;
  x264_t* encoder = x264_encoder_open(&param);
  if (encoder == nullptr) return nullptr;
  return std::make_unique<X264Encoder>(encoder, shape);
}

}  // namespace vorlane::bench
