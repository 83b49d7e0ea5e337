// The H.264 encoder's stream, decoded by ffmpeg as a browser's decoder would take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/h264/h264_encoder_linux.hpp"
#include "temp_dir.hpp"

namespace vorlane {
namespace {

using Rgb = std::array<int, 3>;

// A BGRA picture: one colour with a square of another.
struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;

  Picture(int w, int h, Rgb background) : width(w), height(h), pixels(std::size_t(w) * h * 4) {
    fill(0, 0, w, h, background);
  }
  void fill(int left, int top, int w, int h, Rgb colour) {
    for (int y = top; y < std::min(height, top + h); ++y) {
      for (int x = left; x < std::min(width, left + w); ++x) {
        std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t(colour[2]);
        p[1] = std::uint8_t(colour[1]);
        p[2] = std::uint8_t(colour[0]);
        p[3] = 255;
      }
    }
  }
  FrameImage frame() const { return {pixels.data(), width, height, std::int64_t(width) * 4}; }
};

constexpr Rgb kBlue{30, 60, 200};
constexpr Rgb kRed{220, 40, 30};

std::vector<int> nalTypes(const Bytes& unit) {
  std::vector<int> types;
  for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) types.push_back(unit[i + 3] & 0x1f);
  }
  return types;
}

bool hasFfmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Every decoded picture of `stream`, in RGB, as ffmpeg decodes it.
std::vector<std::vector<std::uint8_t>> decode(const Bytes& stream, int width, int height) {
  test::TempDir dir("h264");
  const auto in = dir.path() / "in.h264";
  const auto out = dir.path() / "out.rgb";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  const std::string command = "ffmpeg -v error -nostdin -f h264 -i '" + in.string() +
                              "' -f rawvideo -pix_fmt rgb24 '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(file), {}};
  const std::size_t size = std::size_t(width) * height * 3;
  std::vector<std::vector<std::uint8_t>> pictures;
  EXPECT_EQ(all.size() % size, 0u)
      << "decoded bytes do not make whole " << width << "x" << height << " pictures";
  for (std::size_t at = 0; at + size <= all.size(); at += size) {
    pictures.emplace_back(all.begin() + std::ptrdiff_t(at),
                          all.begin() + std::ptrdiff_t(at + size));
  }
  return pictures;
}

Rgb pixelAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t at = (std::size_t(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

void expectNear(Rgb actual, Rgb expected, const char* what) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(actual[c], expected[c], 12) << what << ", channel " << c;
  }
}

struct Encoded {
  Bytes stream;
  std::vector<VideoAccessUnit> units;
};

// Frames with a square that moves 8 pixels a frame; `keyframes` lists the frames that ask.
Encoded encodeMovingSquare(VideoEncoder& encoder, int width, int height, int frames,
                           std::vector<int> keyframes = {0}) {
  Encoded out;
  for (int i = 0; i < frames; ++i) {
    Picture picture(width, height, kBlue);
    picture.fill(16 + 8 * i, 32, 64, 64, kRed);
    const bool ask = std::find(keyframes.begin(), keyframes.end(), i) != keyframes.end();
    auto unit = encoder.encode(picture.frame(), ask);
    EXPECT_TRUE(unit.has_value()) << "frame " << i;
    if (!unit) continue;
    out.stream.insert(out.stream.end(), unit->bytes.begin(), unit->bytes.end());
    out.units.push_back(std::move(*unit));
  }
  return out;
}

TEST(H264Encoder, TheStreamDecodesToTheFramesSizeAndColours) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup --test)";
  auto encoder = platform::makeH264Encoder({640, 360, 30, 4'000'000});
  ASSERT_NE(encoder, nullptr);
  const Encoded encoded = encodeMovingSquare(*encoder, 640, 360, 10);
  const auto pictures = decode(encoded.stream, 640, 360);
  ASSERT_EQ(pictures.size(), 10u);
  // The last frame's square sits at x 88..152, y 32..96.
  expectNear(pixelAt(pictures.back(), 640, 120, 64), kRed, "inside the square");
  expectNear(pixelAt(pictures.back(), 640, 40, 64), kBlue, "where the square was");
  expectNear(pixelAt(pictures.back(), 640, 500, 300), kBlue, "the background");
}

TEST(H264Encoder, TheFirstFrameAndEveryAskedFrameIsAKeyframeWithItsParameterSets) {
  auto encoder = platform::makeH264Encoder({320, 240, 30, 2'000'000});
  ASSERT_NE(encoder, nullptr);
  const Encoded encoded = encodeMovingSquare(*encoder, 320, 240, 6, {0, 3});
  ASSERT_EQ(encoded.units.size(), 6u);
  for (std::size_t i = 0; i < encoded.units.size(); ++i) {
    const bool asked = i == 0 || i == 3;
    EXPECT_EQ(encoded.units[i].keyframe, asked) << "frame " << i;
    const auto types = nalTypes(encoded.units[i].bytes);
    if (asked) {
      // SPS, PPS and an IDR slice: a decoder may begin here.
      for (int type : {7, 8, 5}) {
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end())
            << "frame " << i << " lacks NAL type " << type;
      }
    } else {
      // Slices of a picture predicted from the one before.
      EXPECT_FALSE(types.empty()) << "frame " << i;
      EXPECT_TRUE(std::all_of(types.begin(), types.end(), [](int t) { return t == 1; }))
          << "frame " << i;
    }
  }
  // Constrained baseline, which every WebCodecs implementation decodes.
  const std::string codec = platform::h264CodecString(encoded.units[0].bytes);
  ASSERT_EQ(codec.substr(0, 7), "avc1.42") << codec;
  EXPECT_NE(std::stoi(codec.substr(7, 2), nullptr, 16) & 0x40, 0) << codec;
  EXPECT_EQ(platform::h264CodecString(encoded.units[1].bytes), "");
}

TEST(H264Encoder, AnOddSizedFrameIsPaddedWithItsEdge) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup --test)";
  auto encoder = platform::makeH264Encoder({321, 241, 30, 2'000'000});
  ASSERT_NE(encoder, nullptr);
  Picture picture(321, 241, kBlue);
  picture.fill(320, 0, 1, 241, kRed);  // the last column
  auto unit = encoder->encode(picture.frame(), true);
  ASSERT_TRUE(unit.has_value());
  const auto pictures = decode(unit->bytes, 322, 242);
  ASSERT_EQ(pictures.size(), 1u);
  expectNear(pixelAt(pictures[0], 322, 321, 120), kRed, "the padding column");
  expectNear(pixelAt(pictures[0], 322, 160, 241), kBlue, "the padding row");
}

TEST(H264Encoder, ALowerBitrateMakesASmallerStream) {
  // Noise defeats prediction, so the rate control alone decides the size.
  auto noise = [](int seed) {
    Picture picture(320, 240, kBlue);
    std::uint32_t state = 2463534242u + std::uint32_t(seed);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      picture.pixels[i] = std::uint8_t(state);
    }
    return picture;
  };
  auto streamBytes = [&](int bitsPerSecond) {
    auto encoder = platform::makeH264Encoder({320, 240, 30, 8'000'000});
    encoder->setBitrate(bitsPerSecond);
    std::size_t total = 0;
    for (int i = 0; i < 30; ++i) {
      if (auto unit = encoder->encode(noise(i).frame(), i == 0)) total += unit->bytes.size();
    }
    return total;
  };
  const std::size_t high = streamBytes(8'000'000);
  const std::size_t low = streamBytes(300'000);
  EXPECT_LT(low * 3, high) << "low " << low << ", high " << high;
}

TEST(H264Encoder, RefusesWhatItCannotEncode) {
  struct Case {
    VideoStreamShape shape;
    const char* why;
  };
  for (const Case& c :
       {Case{{8, 8, 30, 1'000'000}, "too small"}, Case{{5000, 1000, 30, 1'000'000}, "too wide"},
        Case{{640, 360, 0, 1'000'000}, "no frame rate"}, Case{{640, 360, 30, 0}, "no bitrate"}}) {
    EXPECT_EQ(platform::makeH264Encoder(c.shape), nullptr) << c.why;
  }
  auto encoder = platform::makeH264Encoder({320, 240, 30, 1'000'000});
  ASSERT_NE(encoder, nullptr);
  Picture other(300, 240, kBlue);
  EXPECT_FALSE(encoder->encode(other.frame(), true).has_value()) << "a frame of another size";
}

}  // namespace
}  // namespace vorlane
