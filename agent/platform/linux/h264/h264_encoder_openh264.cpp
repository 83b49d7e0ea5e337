// OpenH264 rather than x264: it is BSD-licensed, so the shipped agent keeps its own licence,
// and its screen-content mode is made for desktops.
#include <libyuv/convert.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/linux/h264/h264_encoder_linux.hpp"

namespace vorlane::platform {
namespace {

// H.264's 4:2:0 pictures have even sides; an odd frame is padded with copies of its last
// column and row.
int evenUp(int side) {
  return side + (side & 1);
}

class OpenH264Encoder final : public VideoEncoder {
 public:
  OpenH264Encoder(ISVCEncoder* encoder, const VideoStreamShape& shape)
      : encoder_(encoder),
        shape_(shape),
        codedWidth_(evenUp(shape.width)),
        codedHeight_(evenUp(shape.height)),
        luma_(static_cast<std::size_t>(codedWidth_) * codedHeight_),
        chromaU_(luma_.size() / 4),
        chromaV_(luma_.size() / 4) {}

  ~OpenH264Encoder() override {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
  }

  std::optional<VideoAccessUnit> encode(const FrameImage& frame, bool keyframe) override {
    if (frame.width != shape_.width || frame.height != shape_.height || frame.pixels == nullptr) {
      return std::nullopt;
    }
    convert(frame);
    if (keyframe) {
      encoder_->ForceIntraFrame(true);
    }
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = codedWidth_;
    picture.iPicHeight = codedHeight_;
    picture.iStride[0] = codedWidth_;
    picture.iStride[1] = picture.iStride[2] = codedWidth_ / 2;
    picture.pData[0] = luma_.data();
    picture.pData[1] = chromaU_.data();
    picture.pData[2] = chromaV_.data();
    picture.uiTimeStamp = static_cast<long long>(frames_++) * 1000 / shape_.framesPerSecond;
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&picture, &info) != cmResultSuccess ||
        info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
      return std::nullopt;
    }
    VideoAccessUnit unit;
    unit.keyframe = info.eFrameType == videoFrameTypeIDR;
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
      const SLayerBSInfo& bits = info.sLayerInfo[layer];
      std::size_t size = 0;
      for (int nal = 0; nal < bits.iNalCount; ++nal) {
        size += static_cast<std::size_t>(bits.pNalLengthInByte[nal]);
      }
      unit.bytes.insert(unit.bytes.end(), bits.pBsBuf, bits.pBsBuf + size);
    }
    return unit;
  }

  void setBitrate(int bitsPerSecond) override {
    SBitrateInfo target{SPATIAL_LAYER_ALL, bitsPerSecond};
    encoder_->SetOption(ENCODER_OPTION_BITRATE, &target);
    SBitrateInfo ceiling{SPATIAL_LAYER_ALL, bitsPerSecond * 2};
    encoder_->SetOption(ENCODER_OPTION_MAX_BITRATE, &ceiling);
  }

 private:
  void convert(const FrameImage& frame) {
    // Bytes B, G, R, A are libyuv's "ARGB" (little-endian words).
    libyuv::ARGBToI420(frame.pixels, static_cast<int>(frame.stride), luma_.data(), codedWidth_,
                       chromaU_.data(), codedWidth_ / 2, chromaV_.data(), codedWidth_ / 2,
                       shape_.width, shape_.height);
    if (codedWidth_ != shape_.width) {
      padLastColumn();
    }
    if (codedHeight_ != shape_.height) {
      padLastRow();
    }
  }

  void padLastColumn() {
    for (int row = 0; row < shape_.height; ++row) {
      std::uint8_t* line = luma_.data() + static_cast<std::size_t>(row) * codedWidth_;
      line[codedWidth_ - 1] = line[codedWidth_ - 2];
    }
  }

  void padLastRow() {
    std::uint8_t* last = luma_.data() + static_cast<std::size_t>(codedHeight_ - 1) * codedWidth_;
    std::copy_n(last - codedWidth_, codedWidth_, last);
  }

  ISVCEncoder* encoder_;
  VideoStreamShape shape_;
  int codedWidth_;
  int codedHeight_;
  std::vector<std::uint8_t> luma_;
  std::vector<std::uint8_t> chromaU_;
  std::vector<std::uint8_t> chromaV_;
  std::uint64_t frames_ = 0;
};

SEncParamExt parametersFor(ISVCEncoder& encoder, const VideoStreamShape& shape) {
  SEncParamExt p;
  encoder.GetDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = evenUp(shape.width);
  p.iPicHeight = evenUp(shape.height);
  p.iTargetBitrate = shape.bitsPerSecond;
  p.iMaxBitrate = shape.bitsPerSecond * 2;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = static_cast<float>(shape.framesPerSecond);
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  p.bEnableFrameSkip = true;
  // Keyframes only at the start and when the client asks: a still desktop costs nothing.
  p.uiIntraPeriod = 0;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bPrefixNalAddingCtrl = false;
  p.iEntropyCodingModeFlag = 0;  // CAVLC: baseline
  // One thread: two on two slices cost a third more CPU per frame for a wall time that a loaded
  // machine hardly shortens. The low-complexity search costs a fifth less for the same SSIM.
  p.iMultipleThreadIdc = 1;
  p.iComplexityMode = LOW_COMPLEXITY;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = p.iPicWidth;
  layer.iVideoHeight = p.iPicHeight;
  layer.fFrameRate = p.fMaxFrameRate;
  layer.iSpatialBitrate = shape.bitsPerSecond;
  layer.iMaxSpatialBitrate = shape.bitsPerSecond * 2;
  layer.uiProfileIdc = PRO_BASELINE;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  // libyuv's conversion is BT.601 limited range from sRGB; say so, or decoders guess BT.709
  // for HD sizes and shift the colours.
  layer.bVideoSignalTypePresent = true;
  layer.uiVideoFormat = VF_UNDEF;
  layer.bFullRange = false;
  layer.bColorDescriptionPresent = true;
  layer.uiColorPrimaries = CP_BT709;
  layer.uiTransferCharacteristics = TRC_IEC61966_2_1;
  layer.uiColorMatrix = CM_SMPTE170M;
  return p;
}

}  // namespace

std::unique_ptr<VideoEncoder> makeH264Encoder(const VideoStreamShape& shape) {
  if (shape.width < 16 || shape.height < 16 || shape.width > 4096 || shape.height > 4096 ||
      shape.framesPerSecond < 1 || shape.bitsPerSecond < 10'000) {
    return nullptr;
  }
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) {
    return nullptr;
  }
  int quiet = WELS_LOG_QUIET;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  const SEncParamExt parameters = parametersFor(*encoder, shape);
  if (encoder->InitializeExt(&parameters) != cmResultSuccess) {
    WelsDestroySVCEncoder(encoder);
    return nullptr;
  }
  int format = videoFormatI420;
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  return std::make_unique<OpenH264Encoder>(encoder, shape);
}

}  // namespace vorlane::platform
