#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/linux/x11/x11_capture_scaler.hpp"

namespace vorlane::platform {
namespace {

// A BGRX frame with gradients, noise and sharp edges, so that every MCU row codes differently.
struct Frame {
  int width, height;
  std::int64_t stride;
  std::vector<std::uint8_t> pixels;

  Frame(int w, int h, std::mt19937& random)
      : width(w), height(h), stride(std::int64_t{w} * 4 + 12), pixels(stride * h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = at(x, y);
        p[0] = static_cast<std::uint8_t>(x * 255 / w);
        p[1] = static_cast<std::uint8_t>(y * 255 / h);
        p[2] = static_cast<std::uint8_t>(random() % 64 + 96);
      }
    }
  }
  std::uint8_t* at(int x, int y) { return pixels.data() + y * stride + x * 4; }

  // Paints a random rectangle up to `tallest` rows high and returns the rows it covers.
  RowSpan paint(std::mt19937& random, int tallest = 60) {
    const int w = 1 + static_cast<int>(random() % width);
    const int h = 1 + static_cast<int>(random() % std::min(height, tallest));
    const int left = static_cast<int>(random() % (width - w + 1));
    const int top = static_cast<int>(random() % (height - h + 1));
    const std::uint32_t colour = random();
    const bool noisy = random() % 2 == 0;
    for (int y = top; y < top + h; ++y) {
      for (int x = left; x < left + w; ++x) {
        const std::uint32_t c = noisy ? random() : colour;
        std::uint8_t* p = at(x, y);
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
      }
    }
    return {top, top + h};
  }

  FrameImage image(std::optional<std::vector<RowSpan>> changed = std::nullopt,
                   std::int64_t encodedWidth = 0, std::int64_t encodedHeight = 0) const {
    return FrameImage{pixels.data(),      width,        height,       stride,
                      std::move(changed), encodedWidth, encodedHeight};
  }
};

std::vector<std::uint8_t> decode(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  std::vector<std::uint8_t> rgb;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                          &colourspace) == 0) {
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB,
                      0) != 0) {
      rgb.clear();
    }
  }
  tjDestroy(handle);
  return rgb;
}

// The frame as tjCompress2 makes it: one scan, no restart markers.
Bytes turboJpeg(const FrameImage& frame, int quality) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Bytes jpeg;
  if (tjCompress2(handle, frame.pixels, static_cast<int>(frame.width),
                  static_cast<int>(frame.stride), static_cast<int>(frame.height), TJPF_BGRX,
                  &buffer, &size, TJSAMP_420, quality, 0) == 0) {
    jpeg.assign(buffer, buffer + size);
  }
  tjFree(buffer);
  tjDestroy(handle);
  return jpeg;
}

// Sorted and merged, as the capture hands them over.
std::vector<RowSpan> merged(std::vector<RowSpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
  std::vector<RowSpan> out;
  for (const RowSpan& s : spans) {
    if (!out.empty() && s.top <= out.back().bottom) {
      out.back().bottom = std::max(out.back().bottom, s.bottom);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

TEST(RowJpegEncoder, SplicedFramesDecodeExactlyAsFramesEncodedWhole) {
  std::mt19937 random(20261223);
  // Sizes with a partial last MCU row and column, a frame of a single MCU row and one narrower
  // than an MCU with an odd height.
  struct Size {
    int width, height;
  };
  for (const ColourConversion conversion : {ColourConversion::libyuv, ColourConversion::libjpeg}) {
    for (const Size& size : {Size{333, 250}, Size{640, 480}, Size{50, 16}, Size{7, 301}}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " conversion "
                                      << static_cast<int>(conversion));
      Frame frame(size.width, size.height, random);
      RowJpegEncoder spliced(conversion);
      ASSERT_TRUE(spliced.encode(frame.image(), 0.5));
      std::int64_t rowsEncoded = 0, rowsWhole = 0;
      for (int round = 0; round < 40; ++round) {
        std::vector<RowSpan> changed;
        const int rectangles = static_cast<int>(random() % 4);
        for (int i = 0; i < rectangles; ++i) changed.push_back(frame.paint(random));
        auto jpeg = spliced.encode(frame.image(merged(changed)), 0.5);
        ASSERT_TRUE(jpeg);
        rowsEncoded += spliced.rowsEncodedLastFrame();
        rowsWhole += (size.height + 15) / 16;

        RowJpegEncoder whole(conversion);
        auto reference = whole.encode(frame.image(), 0.5);
        ASSERT_TRUE(reference);
        const auto pixels = decode(*jpeg);
        ASSERT_FALSE(pixels.empty()) << "round " << round;
        EXPECT_EQ(pixels, decode(*reference)) << "round " << round;
        if (conversion == ColourConversion::libjpeg) {
          // Restart markers change no coefficient: the same picture as an encode without them.
          EXPECT_EQ(pixels, decode(turboJpeg(frame.image(), 50))) << "round " << round;
        }
      }
      if (size.height > 16) {
        EXPECT_LT(rowsEncoded, rowsWhole / 2) << "rows should be spliced";
      }
    }
  }
}

// libyuv's conversion must give the colours libjpeg's own does: full-range JFIF YCbCr (a
// limited-range one would turn white into grey and black into dark grey). Flat tiles, so the
// picture decodes to the colours themselves, over a frame whose last MCU column and row are
// partial, so that the padding past the frame's edges is checked too.
TEST(RowJpegEncoder, ConvertsColoursAsLibjpegDoes) {
  const std::uint32_t colours[] = {
      0x000000, 0xffffff, 0x808080, 0x101010, 0xf0f0f0, 0xff0000, 0x00ff00, 0x0000ff,
      0xffff00, 0x00ffff, 0xff00ff, 0xe0b090, 0x3060c0, 0x20a040, 0x7f1f5f, 0xc0c0ff,
  };
  constexpr int kTile = 16, kColumns = 8;
  const int width = kTile * kColumns - 5, height = kTile * 2 + 7;
  const std::int64_t stride = std::int64_t{width} * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colours[(std::min(y / kTile, 1) * kColumns + x / kTile) % 16];
      std::uint8_t* p = pixels.data() + y * stride + x * 4;
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  const FrameImage frame{pixels.data(), width, height, stride, std::nullopt};
  RowJpegEncoder encoder(ColourConversion::libyuv);
  auto jpeg = encoder.encode(frame, 0.9);
  ASSERT_TRUE(jpeg);
  const auto ours = decode(*jpeg);
  const auto theirs = decode(turboJpeg(frame, 90));
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int difference = std::abs(int{ours[i]} - int{theirs[i]});
    if (difference > worst) {
      worst = difference;
      SCOPED_TRACE(testing::Message() << "pixel " << i / 3 % width << "," << i / 3 / width);
      EXPECT_LE(difference, 3) << "channel " << i % 3;
    }
  }
}

TEST(RowJpegEncoder, EncodesOnlyTheChangedRowsUntilTheShapeChanges) {
  std::mt19937 random(7);
  Frame frame(320, 240, random);  // 15 MCU rows
  RowJpegEncoder encoder;
  struct Step {
    std::optional<std::vector<RowSpan>> changed;
    double quality;
    std::int64_t rowsEncoded;
  };
  const Step steps[] = {
      {std::vector<RowSpan>{{0, 1}}, 0.5, 15},  // the first frame is whole
      {std::vector<RowSpan>{{17, 18}}, 0.5, 1},
      {std::vector<RowSpan>{{15, 17}, {200, 240}}, 0.5, 2 + 3},
      {std::vector<RowSpan>{{-40, 5}, {230, 900}}, 0.5, 2},  // clipped to the frame
      {std::vector<RowSpan>{}, 0.5, 0},
      {std::vector<RowSpan>{{0, 16}}, 0.6, 15},  // a new quality
      {std::nullopt, 0.6, 15},
      {std::vector<RowSpan>{{0, 200}}, 0.6, 15},  // most of the frame
  };
  for (const Step& step : steps) {
    auto jpeg = encoder.encode(frame.image(step.changed), step.quality);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(encoder.rowsEncodedLastFrame(), step.rowsEncoded);
    EXPECT_FALSE(decode(*jpeg).empty());
  }
}

// Bands encoded on several threads and joined must be the very bytes one thread makes, for whole
// frames and for spliced ones, whatever the bands' edges fall on: odd sizes, a last MCU row
// that is partial, frames of fewer MCU rows than threads, damage spread over several runs.
TEST(RowJpegEncoder, BandsOnSeveralThreadsMakeTheBytesOfOneThread) {
  std::mt19937 random(29);
  struct Size {
    int width, height;
  };
  for (const ColourConversion conversion : {ColourConversion::libyuv, ColourConversion::libjpeg}) {
    for (const Size& size : {Size{1920, 1080}, Size{1279, 719}, Size{333, 250}, Size{7, 301},
                             Size{50, 33}, Size{2561, 1441}}) {
      Frame frame(size.width, size.height, random);
      RowJpegEncoder single(conversion, 1);
      for (const int threads : {3, 4}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", " << threads
                                        << " threads, conversion " << static_cast<int>(conversion));
        RowJpegEncoder pooled(conversion, threads);
        auto one = single.encode(frame.image(), 0.5);
        auto many = pooled.encode(frame.image(), 0.5);
        ASSERT_TRUE(one && many);
        EXPECT_TRUE(*one == *many) << "whole frame";
        const int rounds = size.width * size.height > 2'000'000 ? 3 : 10;
        for (int round = 0; round < rounds; ++round) {
          std::vector<RowSpan> changed;
          const int rectangles = static_cast<int>(random() % 4);
          for (int i = 0; i < rectangles; ++i) {
            changed.push_back(frame.paint(random, size.height * 2 / 3));
          }
          const FrameImage image = frame.image(merged(changed));
          one = single.encode(image, 0.5);
          many = pooled.encode(image, 0.5);
          ASSERT_TRUE(one && many);
          EXPECT_EQ(single.rowsEncodedLastFrame(), pooled.rowsEncodedLastFrame());
          EXPECT_TRUE(*one == *many) << "round " << round;
          EXPECT_FALSE(decode(*many).empty()) << "round " << round;
        }
      }
    }
  }
}

// Frames the encoder scales to two thirds are spliced from their changed rows and shared out in
// bands as frames of their own size are: the same picture as a whole encode, the same bytes on
// one thread as on several.
TEST(RowJpegEncoder, FramesItScalesAreSplicedAndBandedAlike) {
  std::mt19937 random(1280);
  struct Size {
    int width, height;
  };
  for (const Size& size : {Size{1920, 1080}, Size{333, 249}, Size{9, 303}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    const int toWidth = size.width * 2 / 3, toHeight = size.height * 2 / 3;
    Frame frame(size.width, size.height, random);
    RowJpegEncoder single(ColourConversion::libyuv, 1), pooled(ColourConversion::libyuv, 4);
    for (int round = 0; round < 12; ++round) {
      std::optional<std::vector<RowSpan>> changed;
      if (round > 0) {
        changed.emplace();
        const int rectangles = static_cast<int>(random() % 4);
        for (int i = 0; i < rectangles; ++i) {
          changed->push_back(frame.paint(random, round % 2 ? 40 : size.height / 2));
        }
        changed = merged(*changed);
      }
      const FrameImage image = frame.image(changed, toWidth, toHeight);
      auto one = single.encode(image, 0.5);
      auto many = pooled.encode(image, 0.5);
      ASSERT_TRUE(one && many) << "round " << round;
      EXPECT_TRUE(*one == *many) << "round " << round;
      RowJpegEncoder whole;
      auto reference = whole.encode(frame.image(std::nullopt, toWidth, toHeight), 0.5);
      ASSERT_TRUE(reference);
      const auto pixels = decode(*one);
      ASSERT_EQ(pixels.size(), static_cast<std::size_t>(toWidth) * toHeight * 3);
      EXPECT_EQ(pixels, decode(*reference)) << "round " << round;
    }
  }
  // Only two thirds: any other size is the capture's to make.
  Frame frame(30, 30, random);
  RowJpegEncoder encoder;
  EXPECT_FALSE(encoder.encode(frame.image(std::nullopt, 15, 15), 0.5));
  EXPECT_FALSE(encoder.encode(frame.image(std::nullopt, 20, 0), 0.5));
  EXPECT_TRUE(encoder.encode(frame.image(std::nullopt, 20, 20), 0.5));
}

// Luma (BT.601) of packed pixels: `step` bytes apart, red, green and blue at the offsets given.
std::vector<double> lumaOf(const std::uint8_t* pixels, std::size_t count, int step, int r, int g,
                           int b) {
  std::vector<double> y(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = pixels + i * static_cast<std::size_t>(step);
    y[i] = 0.299 * p[r] + 0.587 * p[g] + 0.114 * p[b];
  }
  return y;
}

double psnr(const std::vector<double>& a, const std::vector<double>& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squared);
}

// A screen at 1920 is sent at 1280 by default. Scaled inside the encoder, its frames must be at
// least as close to an exact area average of the screen as frames scaled first with libyuv's
// box filter: text of one-pixel strokes on white, where point sampling and bilinear filters
// lose most, beside a gradient.
TEST(RowJpegEncoder, ScalingToTwoThirdsIsAsCloseToTheAreaAverageAsTheBoxFilter) {
  constexpr int kWidth = 480, kHeight = 270, kToWidth = 320, kToHeight = 180;
  std::mt19937 random(34);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = pixels.data() + (y * kWidth + x) * 4;
      if (x >= kWidth * 3 / 4) {
        p[0] = static_cast<std::uint8_t>(y * 255 / kHeight);
        p[1] = static_cast<std::uint8_t>(x * 255 / kWidth);
        p[2] = 128;
      } else if (y % 12 < 9 && (random() % 3 == 0 || x % 7 == 0 || y % 12 == 4)) {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(random() % 60);  // glyph strokes
      }
    }
  }
  std::vector<double> reference(static_cast<std::size_t>(kToWidth) * kToHeight);
  const auto sourceLuma = lumaOf(pixels.data(), pixels.size() / 4, 4, 2, 1, 0);
  for (int y = 0; y < kToHeight; ++y) {
    for (int x = 0; x < kToWidth; ++x) {
      double sum = 0;
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          const double w = (j == 1                     ? 0.5
                            : (j == 0) == (y % 2 == 0) ? 1
                                                       : 0) *
                           (i == 1                     ? 0.5
                            : (i == 0) == (x % 2 == 0) ? 1
                                                       : 0);
          sum += w * sourceLuma[static_cast<std::size_t>((y / 2 * 3 + j) * kWidth + x / 2 * 3 + i)];
        }
      }
      reference[static_cast<std::size_t>(y) * kToWidth + x] = sum / 2.25;
    }
  }
  const FrameImage frame{pixels.data(), kWidth,   kHeight,  kWidth * 4,
                         std::nullopt,  kToWidth, kToHeight};
  FrameScaler box(kWidth, kHeight, kToWidth, kToHeight, ScaleFilter::box);
  box.scale(pixels.data(), kWidth * 4, std::nullopt);
  const FrameImage boxed = box.frame();
  const double boxScaled = psnr(lumaOf(boxed.pixels, reference.size(), 4, 2, 1, 0), reference);
  for (const double quality : {0.5, 0.9}) {
    SCOPED_TRACE(testing::Message() << "quality " << quality);
    RowJpegEncoder before, fused;
    const auto throughBox = decode(*before.encode(boxed, quality));
    const auto scaledInside = decode(*fused.encode(frame, quality));
    ASSERT_EQ(throughBox.size(), reference.size() * 3);
    ASSERT_EQ(scaledInside.size(), reference.size() * 3);
    const double boxPsnr = psnr(lumaOf(throughBox.data(), reference.size(), 3, 0, 1, 2), reference);
    const double fusedPsnr =
        psnr(lumaOf(scaledInside.data(), reference.size(), 3, 0, 1, 2), reference);
    EXPECT_GE(fusedPsnr, boxPsnr) << "box filter alone " << boxScaled << " dB";
  }
}

TEST(RowJpegEncoder, RefusesFramesItCannotEncode) {
  std::vector<std::uint8_t> pixels(64 * 4);
  RowJpegEncoder encoder;
  EXPECT_FALSE(encoder.encode(FrameImage{nullptr, 8, 8, 32, std::nullopt}, 0.5));
  EXPECT_FALSE(encoder.encode(FrameImage{pixels.data(), 0, 8, 32, std::nullopt}, 0.5));
  EXPECT_FALSE(
      encoder.encode(FrameImage{pixels.data(), 8, 8, 16, std::nullopt}, 0.5));  // rows overlap
  EXPECT_FALSE(encoder.encode(FrameImage{pixels.data(), 70000, 1, 280000, std::nullopt}, 0.5));
  EXPECT_TRUE(encoder.encode(FrameImage{pixels.data(), 8, 8, 32, std::nullopt}, 0.5));
}

}  // namespace
}  // namespace vorlane::platform
