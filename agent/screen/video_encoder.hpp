#pragma once

#include <optional>

#include "screen/frame_image.hpp"
#include "vorlane/bytes.hpp"

namespace vorlane {

// One encoded picture of a video stream: an H.264 access unit in Annex-B byte-stream form
// (start codes before every NAL unit). A keyframe carries its parameter sets, so a decoder can
// begin at any keyframe.
struct VideoAccessUnit {
  Bytes bytes;
  bool keyframe = false;
};

struct VideoStreamShape {
  int width = 0;  // of the frames handed to encode(); the coded size may be padded to even
  int height = 0;
  int framesPerSecond = 30;
  int bitsPerSecond = 4'000'000;
};

// Turns the frames of one stream into a video stream. Called from one thread only (the
// streamer's capture thread); a new shape needs a new encoder.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Encodes one frame of the shape's size. `keyframe` asks for a picture that starts the stream
  // afresh. No value when the rate control drops the frame or it cannot be encoded.
  virtual std::optional<VideoAccessUnit> encode(const FrameImage& frame, bool keyframe) = 0;
  // The target the rate control aims at from the next frame on.
  virtual void setBitrate(int bitsPerSecond) = 0;
};

}  // namespace vorlane
