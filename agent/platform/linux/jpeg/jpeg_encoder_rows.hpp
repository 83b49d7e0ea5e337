#pragma once

// Baseline JPEGs with a restart marker after every row of MCUs (16 pixel rows at 4:2:0), so
// that each row's entropy-coded segment stands alone: a frame whose changed rows are known is
// made by encoding only the MCU rows they touch and splicing them with the previous frame's
// segments of the others. Any decoder reads the result exactly as the frame encoded whole.
// The rows to encode are shared out in bands over a few threads; the image is byte for byte the
// one a single thread makes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/jpeg/jpeg_band_pool.hpp"
#include "screen/jpeg_encoder.hpp"

namespace vorlane::platform {

// Who turns the frame's BGRX pixels into 4:2:0 full-range YCbCr.
enum class ColourConversion {
  libjpeg,  // its own conversion and downsampling, as tjCompress2 does
  libyuv,   // libyuv's, a row of MCUs at a time, handed to libjpeg as raw data: cheaper
};

class RowJpegEncoder final : public JpegEncoder {
 public:
  // `threads` encode each frame, the caller's among them.
  explicit RowJpegEncoder(ColourConversion conversion = ColourConversion::libyuv, int threads = 1);
  ~RowJpegEncoder() override;
  RowJpegEncoder(const RowJpegEncoder&) = delete;
  RowJpegEncoder& operator=(const RowJpegEncoder&) = delete;

  // The same quality rule, 4:2:0 chroma and standard tables as a whole-frame encode; X11 pixels
  // are taken to be sRGB already. A frame with an encoded size is scaled to it band by band
  // (two thirds only: `encoderScales`) and refused at any other.
  std::optional<Bytes> encode(const FrameImage& frame, double quality) override;

  // MCU rows encoded by the last call (all of them for a whole frame), for measurements.
  std::int64_t rowsEncodedLastFrame() const { return rowsEncoded_; }

 private:
  struct Compressor;

  bool encodeRows(Compressor& compressor, const FrameImage& frame, int quality,
                  std::int64_t firstRow, std::int64_t endRow, bool keepHeader);
  Bytes splice() const;

  std::vector<std::unique_ptr<Compressor>> compressors_;  // one for each of the pool's threads
  BandPool pool_;                                         // stopped before the compressors go
  // What the kept segments were made of; a frame of another shape is encoded whole.
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t encodedWidth_ = 0;
  std::int64_t encodedHeight_ = 0;
  int quality_ = -1;
  Bytes header_;                 // from the start of the image to the end of the scan header
  std::vector<Bytes> segments_;  // one entropy-coded segment per MCU row, without its marker
  std::int64_t rowsEncoded_ = 0;
};

}  // namespace vorlane::platform
