// The video stream's H.264 against the JPEG frames of today, on the same captured frames of a
// 1920x1080 Xvfb showing a video beside a scrolling terminal: bytes per second, luma SSIM
// against the captured frames (H.264 decoded by ffmpeg, JPEG by TurboJPEG), the encoder's CPU
// per frame (this process's, all its threads; capture is over by then), and the frame rate its
// wall time per frame allows.
//
//   video_bench [--frames N] [--width W] [--bitrate-share K]
//
// N frames are captured at 30 a second (default 150). The H.264 target bitrate is the JPEG
// stream's bytes per second divided by K (default 8), so the two are compared at that share.

#include <turbojpeg.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "cpu_time.hpp"
#include "platform/linux/h264/h264_encoder_linux.hpp"
#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"
#include "screen_scenes.hpp"
#include "temp_dir.hpp"
#include "x264_encoder.hpp"
#include "xvfb.hpp"

namespace {

using namespace vorlane;
using Luma = std::vector<std::uint8_t>;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kFps = 30;

struct Captured {
  std::vector<std::uint8_t> bgra;
  Luma luma;  // BT.601 limited range, as both encoders make it
};

Luma lumaOf(const std::uint8_t* bgra, int width, int height, int stride) {
  Luma y(std::size_t(width) * height);
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* p = bgra + std::size_t(row) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      y[std::size_t(row) * width + x] =
          std::uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16);
    }
  }
  return y;
}

// Mean SSIM over 8x8 blocks, the usual constants for 8-bit samples.
double ssim(const Luma& a, const Luma& b, int width, int height) {
  const double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  int blocks = 0;
  for (int by = 0; by + 8 <= height; by += 8) {
    for (int bx = 0; bx + 8 <= width; bx += 8) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = by; y < by + 8; ++y) {
        for (int x = bx; x < bx + 8; ++x) {
          const double va = a[std::size_t(y) * width + x], vb = b[std::size_t(y) * width + x];
          sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
        }
      }
      const double n = 64, ma = sa / n, mb = sb / n;
      const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++blocks;
    }
  }
  return blocks ? total / blocks : 0;
}

int argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

std::vector<Captured> capture(const std::string& display, int frames, int width) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return {};
  const Window root = DefaultRootWindow(x);
  std::vector<Captured> out;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    next += std::chrono::milliseconds(1000 / kFps);
    std::this_thread::sleep_until(next);
    XImage* image =
        XGetImage(x, root, 0, 0, width, kScreenHeight * width / kScreenWidth, AllPlanes, ZPixmap);
    if (image == nullptr) break;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->data);
    Captured c;
    c.bgra.resize(std::size_t(image->width) * 4 * image->height);
    for (int row = 0; row < image->height; ++row) {
      std::memcpy(&c.bgra[std::size_t(row) * image->width * 4],
                  pixels + std::size_t(row) * image->bytes_per_line, std::size_t(image->width) * 4);
    }
    c.luma = lumaOf(c.bgra.data(), image->width, image->height, image->width * 4);
    out.push_back(std::move(c));
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return out;
}

struct Result {
  double wallMsMean = 0;
  double bytesPerSecond = 0;
  double ssim = 0;
  double cpuMsP50 = 0;
  double cpuMsMean = 0;
};

void print(const char* name, const Result& r) {
  std::printf("%-22s %12.0f %10.2f %8.4f %10.2f %10.2f %10.1f\n", name, r.bytesPerSecond,
              r.bytesPerSecond * 8 / 1e6, r.ssim, r.cpuMsP50, r.cpuMsMean,
              r.wallMsMean > 0 ? 1000 / r.wallMsMean : 0);
}

FrameImage frameOf(const Captured& c, int width, int height) {
  return FrameImage{c.bgra.data(), width, height, std::int64_t(width) * 4};
}

// Encodes every frame, decodes the stream with ffmpeg and compares each decoded picture with
// its captured frame; a frame the rate control dropped is compared with the picture before.
Result measureVideo(VideoEncoder& encoder, const std::vector<Captured>& captured, int width,
                    int height, double seconds) {
  Result video;
  std::vector<double> cpu;
  double wall = 0;
  Bytes stream;
  std::vector<std::size_t> pictureOfFrame;
  std::size_t coded = 0;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    const double before = test::cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    auto unit = encoder.encode(frameOf(captured[i], width, height), i == 0);
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
    cpu.push_back((test::cpuSeconds() - before) * 1000);
    if (unit) {
      stream.insert(stream.end(), unit->bytes.begin(), unit->bytes.end());
      ++coded;
    }
    pictureOfFrame.push_back(coded == 0 ? 0 : coded - 1);
  }
  video.bytesPerSecond = double(stream.size()) / seconds;
  video.cpuMsP50 = bench::percentile(cpu, 0.5);
  for (double v : cpu) video.cpuMsMean += v / double(cpu.size());
  video.wallMsMean = wall / double(cpu.size());
  test::TempDir dir("video-bench");
  std::ofstream(dir.path() / "s.h264", std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  const std::string command = "ffmpeg -v error -nostdin -f h264 -i '" +
                              (dir.path() / "s.h264").string() + "' -f rawvideo -pix_fmt gray '" +
                              (dir.path() / "y").string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "video_bench: ffmpeg could not decode the stream\n");
    return video;
  }
  std::ifstream file(dir.path() / "y", std::ios::binary);
  const Luma all{std::istreambuf_iterator<char>(file), {}};
  const std::size_t size = std::size_t(width) * height;
  const std::size_t pictures = all.size() / size;
  double total = 0;
  for (std::size_t i = 0; i < captured.size() && pictures > 0; ++i) {
    const std::size_t at = std::min(pictureOfFrame[i], pictures - 1);
    const Luma picture(all.begin() + std::ptrdiff_t(at * size),
                       all.begin() + std::ptrdiff_t((at + 1) * size));
    total += ssim(captured[i].luma, picture, width, height);
  }
  video.ssim = total / double(captured.size());
  return video;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argument(argc, argv, "--frames", 150);
  const int width = argument(argc, argv, "--width", kScreenWidth);
  const int share = argument(argc, argv, "--bitrate-share", 8);
  const int height = kScreenHeight * width / kScreenWidth;
  auto xvfb = test::Xvfb::start(kScreenWidth, kScreenHeight);
  if (!xvfb) {
    std::fprintf(stderr, "video_bench: Xvfb did not start\n");
    return 1;
  }
  std::atomic<bool> running{true};
  std::thread scene([&] {
    bench::animate(xvfb->display(), bench::Scene::videoBesideText, kScreenWidth, kScreenHeight,
                   &running);
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto captured = capture(xvfb->display(), frames, width);
  running = false;
  scene.join();
  if (captured.size() < 2) {
    std::fprintf(stderr, "video_bench: no frames captured\n");
    return 1;
  }
  const double seconds = double(captured.size()) / kFps;

  Result jpeg;
  {
    auto encoder = platform::makeJpegEncoder();
    tjhandle decoder = tjInitDecompress();
    std::vector<double> cpu;
    double bytes = 0, ssimTotal = 0, wall = 0;
    Luma decoded(std::size_t(width) * height);
    for (const Captured& c : captured) {
      const double before = test::cpuSeconds();
      const auto started = std::chrono::steady_clock::now();
      auto image = encoder->encode(frameOf(c, width, height), 0.5);
      wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count();
      cpu.push_back((test::cpuSeconds() - before) * 1000);
      if (!image) {
        std::fprintf(stderr, "video_bench: a frame could not be made a JPEG\n");
        return 1;
      }
      bytes += double(image->size());
      tjDecompress2(decoder, image->data(), static_cast<unsigned long>(image->size()),
                    decoded.data(), width, width, height, TJPF_GRAY, 0);
      ssimTotal += ssim(c.luma, decoded, width, height);
    }
    tjDestroy(decoder);
    jpeg.bytesPerSecond = bytes / seconds;
    jpeg.ssim = ssimTotal / double(captured.size());
    jpeg.cpuMsP50 = bench::percentile(cpu, 0.5);
    for (double v : cpu) jpeg.cpuMsMean += v / double(cpu.size());
    jpeg.wallMsMean = wall / double(cpu.size());
  }

  const int bitrate = int(jpeg.bytesPerSecond * 8 / share);
  const VideoStreamShape shape{width, height, kFps, bitrate};
  std::printf("%zu frames at %dx%d, %d frames/s, video beside text; H.264 target %d bit/s\n",
              captured.size(), width, height, kFps, bitrate);
  std::printf("%-22s %12s %10s %8s %10s %10s %10s\n", "codec", "bytes/s", "Mbit/s", "SSIM",
              "cpu p50 ms", "cpu mean", "max fps");
  print("jpeg q0.5", jpeg);
  struct Candidate {
    const char* name;
    std::unique_ptr<VideoEncoder> encoder;
  };
  Candidate candidates[] = {
      {"openh264 (the agent's)", platform::makeH264Encoder(shape)},
      {"x264 ultrafast 1 thr", bench::makeX264Encoder(shape, "ultrafast", 1)},
      {"x264 superfast 1 thr", bench::makeX264Encoder(shape, "superfast", 1)},
      {"x264 ultrafast 2 thr", bench::makeX264Encoder(shape, "ultrafast", 2)},
  };
  for (Candidate& candidate : candidates) {
    if (!candidate.encoder) {
      std::printf("%-22s refused the shape\n", candidate.name);
      continue;
    }
    const Result video = measureVideo(*candidate.encoder, captured, width, height, seconds);
    print(candidate.name, video);
    std::printf("%-22s bytes %.3f of JPEG's, cpu %.2fx JPEG's\n", "",
                video.bytesPerSecond / jpeg.bytesPerSecond, video.cpuMsMean / jpeg.cpuMsMean);
  }
  return 0;
}
