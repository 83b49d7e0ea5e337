#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <cstdio>

#include <libyuv/convert_from_argb.h>

#include "platform/linux/jpeg/jpeg_scale_two_thirds.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <utility>

namespace vorlane::platform {
namespace {

constexpr std::int64_t kMcuRows = 16;  // pixel rows of one MCU row at 4:2:0
constexpr std::size_t kFirstBuffer = 1 << 16;

// A frame whose changed MCU rows are more than this share of all is encoded whole: splicing
// would save next to nothing.
constexpr double kMostOfTheFrame = 0.75;

struct Run {
  std::int64_t first = 0;  // MCU rows
  std::int64_t end = 0;
};

// Fewer MCU rows than this in a band cost more in handing them over than they save.
constexpr std::int64_t kLeastRowsPerBand = 4;

// The size a frame is encoded at, and whether the encoder scales it to that.
struct Encoded {
  std::int64_t width, height;
  bool scaled;
};

Encoded encodedSize(const FrameImage& frame) {
  if (frame.encodedWidth == 0 && frame.encodedHeight == 0) {
    return {frame.width, frame.height, false};
  }
  return {frame.encodedWidth, frame.encodedHeight, true};
}

// The MCU rows the changed rows of the frame's pixels touch, merged where they meet; an MCU row
// of a frame scaled to two thirds is made of 24 rows of its pixels, and of no others.
std::vector<Run> changedMcuRows(const std::vector<RowSpan>& spans, std::int64_t height,
                                bool scaled) {
  const std::int64_t rowsPerMcuRow = scaled ? kMcuRows * 3 / 2 : kMcuRows;
  std::vector<Run> runs;
  for (const RowSpan& span : spans) {
    const std::int64_t top = std::clamp<std::int64_t>(span.top, 0, height);
    const std::int64_t bottom = std::clamp<std::int64_t>(span.bottom, 0, height);
    if (top >= bottom) continue;
    Run run{top / rowsPerMcuRow, (bottom + rowsPerMcuRow - 1) / rowsPerMcuRow};
    if (!runs.empty() && run.first <= runs.back().end) {
      runs.back().end = std::max(runs.back().end, run.end);
    } else {
      runs.push_back(run);
    }
  }
  return runs;
}

// The runs cut into at most `bands` groups of about as many rows each, in order, so that every
// group is one thread's share of the frame.
std::vector<std::vector<Run>> bandsOf(const std::vector<Run>& runs, int bands) {
  std::int64_t total = 0;
  for (const Run& run : runs) total += run.end - run.first;
  const std::int64_t share = std::max(kLeastRowsPerBand, (total + bands - 1) / std::max(bands, 1));
  std::vector<std::vector<Run>> groups(1);
  std::int64_t inGroup = 0;
  for (Run rest : runs) {
    while (rest.first < rest.end) {
      if (inGroup == share) {
        groups.emplace_back();
        inGroup = 0;
      }
      const std::int64_t take = std::min(rest.end - rest.first, share - inGroup);
      groups.back().push_back({rest.first, rest.first + take});
      rest.first += take;
      inGroup += take;
    }
  }
  return groups;
}

}  // namespace

struct RowJpegEncoder::Compressor {
  struct Error {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
  };

  jpeg_compress_struct info{};
  Error error{};
  jpeg_destination_mgr destination{};
  Bytes output;  // grows to the largest image made, then stays
  std::size_t length = 0;
  std::vector<JSAMPROW> rows;
  ColourConversion conversion;
  // One MCU row of planes for raw data, as wide as libjpeg reads them: whole MCUs.
  std::vector<std::uint8_t> luma, blue, red;
  std::int64_t lumaStride = 0, chromaStride = 0;
  // BGRX rows scaled to the encoded size: one MCU row for raw data, else the rows encoded.
  std::vector<std::uint8_t> scaled;

  explicit Compressor(ColourConversion conversion) : conversion(conversion) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
      // Never exit the process: back to the call that started the image.
      std::longjmp(reinterpret_cast<Error*>(common->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_compress(&info);
    info.client_data = this;
    destination.init_destination = [](j_compress_ptr info) {
      auto* self = static_cast<Compressor*>(info->client_data);
      if (self->output.size() < kFirstBuffer) self->output.resize(kFirstBuffer);
      info->dest->next_output_byte = self->output.data();
      info->dest->free_in_buffer = self->output.size();
    };
    destination.empty_output_buffer = [](j_compress_ptr info) -> boolean {
      auto* self = static_cast<Compressor*>(info->client_data);
      const std::size_t full = self->output.size();
      self->output.resize(full * 2);
      info->dest->next_output_byte = self->output.data() + full;
      info->dest->free_in_buffer = full;
      return TRUE;
    };
    destination.term_destination = [](j_compress_ptr info) {
      auto* self = static_cast<Compressor*>(info->client_data);
      self->length = self->output.size() - info->dest->free_in_buffer;
    };
    info.dest = &destination;
  }
  ~Compressor() { jpeg_destroy_compress(&info); }

  // Rows [top, bottom) of `frame` at its encoded size as one image with a restart marker after
  // every MCU row. Holds no object with a destructor between setjmp and the calls that may jump
  // back.
  bool compress(const FrameImage& frame, int quality, std::int64_t top, std::int64_t bottom) {
    const bool raw = conversion == ColourConversion::libyuv;
    const Encoded size = encodedSize(frame);
    if (raw) {
      prepareRaw(size.width);
      if (size.scaled) scaled.resize(static_cast<std::size_t>(size.width * 4 * kMcuRows));
    } else {
      const std::uint8_t* pixels = frame.pixels + top * frame.stride;
      std::int64_t stride = frame.stride;
      if (size.scaled) {
        stride = size.width * 4;
        scaled.resize(static_cast<std::size_t>(stride * (bottom - top)));
        scaleTwoThirds(frame.pixels + top * 3 / 2 * frame.stride, frame.stride,
                       static_cast<int>(size.width), static_cast<int>(bottom - top), scaled.data(),
                       stride);
        pixels = scaled.data();
      }
      rows.resize(static_cast<std::size_t>(bottom - top));
      for (std::int64_t y = 0; y < bottom - top; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(pixels + y * stride);
      }
    }
    if (setjmp(error.jump) != 0) {
      jpeg_abort_compress(&info);
      return false;
    }
    info.image_width = static_cast<JDIMENSION>(size.width);
    info.image_height = static_cast<JDIMENSION>(bottom - top);
    info.input_components = raw ? 3 : 4;
    info.in_color_space = raw ? JCS_YCbCr : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.raw_data_in = raw ? TRUE : FALSE;
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
    // TurboJPEG's default, and the one its SIMD code makes fastest.
    info.dct_method = JDCT_IFAST;
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    if (raw) {
      while (info.next_scanline < info.image_height) {
        writeRawRow(frame, top + info.next_scanline, bottom);
      }
    } else {
      while (info.next_scanline < info.image_height) {
        jpeg_write_scanlines(&info, rows.data() + info.next_scanline,
                             info.image_height - info.next_scanline);
      }
    }
    jpeg_finish_compress(&info);
    return true;
  }

  void prepareRaw(std::int64_t width) {
    lumaStride = (width + kMcuRows - 1) / kMcuRows * kMcuRows;
    chromaStride = lumaStride / 2;
    luma.resize(static_cast<std::size_t>(lumaStride * kMcuRows));
    blue.resize(static_cast<std::size_t>(chromaStride * kMcuRows / 2));
    red.resize(blue.size());
  }

  // Converts the MCU row at row `y` of the encoded image (of rows up to `bottom`), scaling it
  // first where the frame is to be, and hands it to libjpeg. Columns and rows past the image
  // repeat its last ones, as libjpeg pads its own conversion.
  void writeRawRow(const FrameImage& frame, std::int64_t y, std::int64_t bottom) {
    const Encoded size = encodedSize(frame);
    const int height = static_cast<int>(std::min(kMcuRows, bottom - y));
    const int chromaHeight = (height + 1) / 2;
    const int width = static_cast<int>(size.width);
    const int chromaWidth = (width + 1) / 2;
    const std::uint8_t* pixels = frame.pixels + y * frame.stride;
    std::int64_t stride = frame.stride;
    if (size.scaled) {
      // Still in the cache when the conversion reads it.
      stride = size.width * 4;
      scaleTwoThirds(frame.pixels + y * 3 / 2 * frame.stride, frame.stride, width, height,
                     scaled.data(), stride);
      pixels = scaled.data();
    }
    // Full range, as JFIF has it; libyuv's BGRX is its little-endian "ARGB".
    libyuv::ARGBToJ420(pixels, static_cast<int>(stride), luma.data(), static_cast<int>(lumaStride),
                       blue.data(), static_cast<int>(chromaStride), red.data(),
                       static_cast<int>(chromaStride), width, height);
    JSAMPROW lumaRows[kMcuRows], blueRows[kMcuRows / 2], redRows[kMcuRows / 2];
    for (int i = 0; i < kMcuRows; ++i) {
      std::uint8_t* row = luma.data() + std::min(i, height - 1) * lumaStride;
      if (i < height) std::memset(row + width, row[width - 1], lumaStride - width);
      lumaRows[i] = row;
    }
    for (int i = 0; i < kMcuRows / 2; ++i) {
      const std::int64_t at = std::min(i, chromaHeight - 1) * chromaStride;
      if (i < chromaHeight) {
        std::memset(blue.data() + at + chromaWidth, blue[at + chromaWidth - 1],
                    chromaStride - chromaWidth);
        std::memset(red.data() + at + chromaWidth, red[at + chromaWidth - 1],
                    chromaStride - chromaWidth);
      }
      blueRows[i] = blue.data() + at;
      redRows[i] = red.data() + at;
    }
    JSAMPARRAY planes[] = {lumaRows, blueRows, redRows};
    jpeg_write_raw_data(&info, planes, kMcuRows);
  }
};

namespace {

// Where the entropy-coded data begins: just past the scan header. Zero when there is none.
std::size_t scanStart(const std::uint8_t* data, std::size_t length) {
  std::size_t at = 2;  // past SOI
  while (at + 4 <= length && data[at] == 0xff) {
    const std::uint8_t marker = data[at + 1];
    const std::size_t size = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
    at += 2 + size;
    if (marker == 0xda) return at <= length ? at : 0;
  }
  return 0;
}

// The entropy-coded segments between the restart markers, up to the end of the image.
bool splitSegments(const std::uint8_t* data, std::size_t begin, std::size_t length,
                   std::vector<Bytes>& segments, std::size_t first, std::size_t count) {
  std::size_t start = begin;
  std::size_t at = begin;
  std::size_t found = 0;
  while (at + 1 < length) {
    const void* next = std::memchr(data + at, 0xff, length - at - 1);
    if (next == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
    const std::uint8_t marker = data[at + 1];
    const bool restart = marker >= 0xd0 && marker <= 0xd7;
    if (restart || marker == 0xd9) {
      if (found == count) return false;
      segments[first + found].assign(data + start, data + at);
      ++found;
      if (!restart) return found == count;
      start = at + 2;
      at = start;
    } else {
      at += 1;  // a stuffed zero or a fill byte
    }
  }
  return false;
}

// Gives the frame header the height of the whole image, where a band's encoder wrote its own.
bool setImageHeight(Bytes& header, std::int64_t height) {
  std::size_t at = 2;
  while (at + 9 <= header.size() && header[at] == 0xff) {
    if (header[at + 1] == 0xc0) {  // baseline frame header: length, precision, height, width
      header[at + 5] = static_cast<std::uint8_t>(height >> 8);
      header[at + 6] = static_cast<std::uint8_t>(height);
      return true;
    }
    at += 2 + (static_cast<std::size_t>(header[at + 2]) << 8 | header[at + 3]);
  }
  return false;
}

}  // namespace

RowJpegEncoder::RowJpegEncoder(ColourConversion conversion, int threads)
    : pool_(std::max(threads, 1)) {
  for (int i = 0; i < pool_.threads(); ++i) {
    compressors_.push_back(std::make_unique<Compressor>(conversion));
  }
}

RowJpegEncoder::~RowJpegEncoder() = default;

bool RowJpegEncoder::encodeRows(Compressor& compressor, const FrameImage& frame, int quality,
                                std::int64_t firstRow, std::int64_t endRow, bool keepHeader) {
  const std::int64_t top = firstRow * kMcuRows;
  const std::int64_t bottom = std::min(endRow * kMcuRows, encodedSize(frame).height);
  if (!compressor.compress(frame, quality, top, bottom)) return false;
  const std::uint8_t* data = compressor.output.data();
  const std::size_t length = compressor.length;
  const std::size_t begin = scanStart(data, length);
  if (begin == 0) return false;
  if (keepHeader) {
    header_.assign(data, data + begin);
    if (!setImageHeight(header_, encodedSize(frame).height)) return false;
  }
  return splitSegments(data, begin, length, segments_, static_cast<std::size_t>(firstRow),
                       static_cast<std::size_t>(endRow - firstRow));
}

Bytes RowJpegEncoder::splice() const {
  std::size_t size = header_.size() + 2 * segments_.size();
  for (const Bytes& segment : segments_) size += segment.size();
  Bytes jpeg;
  jpeg.reserve(size);
  jpeg.insert(jpeg.end(), header_.begin(), header_.end());
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    jpeg.insert(jpeg.end(), segments_[i].begin(), segments_[i].end());
    // Restart markers count 0 to 7 over and over; the last row ends the image instead.
    const std::uint8_t marker =
        i + 1 < segments_.size() ? static_cast<std::uint8_t>(0xd0 + i % 8) : 0xd9;
    jpeg.push_back(0xff);
    jpeg.push_back(marker);
  }
  return jpeg;
}

std::optional<Bytes> RowJpegEncoder::encode(const FrameImage& frame, double quality) {
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.width > JPEG_MAX_DIMENSION || frame.height > JPEG_MAX_DIMENSION ||
      frame.stride < frame.width * 4) {
    return std::nullopt;
  }
  const Encoded size = encodedSize(frame);
  if (size.scaled && !encoderScales(frame.width, frame.height, size.width, size.height)) {
    return std::nullopt;
  }
  const int percent = static_cast<int>(std::clamp(std::lround(quality * 100.0), 1L, 100L));
  const std::int64_t mcuRows = (size.height + kMcuRows - 1) / kMcuRows;
  const bool sameShape = frame.width == width_ && frame.height == height_ &&
                         size.width == encodedWidth_ && size.height == encodedHeight_ &&
                         percent == quality_ &&
                         static_cast<std::int64_t>(segments_.size()) == mcuRows;
  std::vector<Run> runs;
  bool whole = !sameShape || !frame.changedRows;
  if (!whole) {
    runs = changedMcuRows(*frame.changedRows, frame.height, size.scaled);
    std::int64_t changed = 0;
    for (const Run& run : runs) changed += run.end - run.first;
    whole = static_cast<double>(changed) > kMostOfTheFrame * static_cast<double>(mcuRows);
  }
  if (whole) runs = {Run{0, mcuRows}};

  if (whole) {
    width_ = frame.width;
    height_ = frame.height;
    encodedWidth_ = size.width;
    encodedHeight_ = size.height;
    segments_.resize(static_cast<std::size_t>(mcuRows));
  }
  rowsEncoded_ = 0;
  for (const Run& run : runs) rowsEncoded_ += run.end - run.first;
  // Each band writes its own rows' segments (and the first band of a whole frame the header),
  // so the bands share nothing they write.
  const auto bands = bandsOf(runs, pool_.threads());
  std::vector<char> encoded(bands.size(), 0);
  pool_.run(static_cast<int>(bands.size()), [&](int band) {
    Compressor& compressor = *compressors_[static_cast<std::size_t>(band)];
    for (const Run& run : bands[static_cast<std::size_t>(band)]) {
      if (!encodeRows(compressor, frame, percent, run.first, run.end, whole && run.first == 0)) {
        return;
      }
    }
    encoded[static_cast<std::size_t>(band)] = 1;
  });
  if (std::find(encoded.begin(), encoded.end(), 0) != encoded.end()) {
    quality_ = -1;  // the kept segments are no longer one frame: start again whole
    return std::nullopt;
  }
  quality_ = percent;
  return splice();
}

}  // namespace vorlane::platform
