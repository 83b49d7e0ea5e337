// The whole screen pipeline (X11 capture, scaling, JPEG, hand-over to the server queue) on a
// 1920x1080 Xvfb whose content changes every frame, against bare tjCompress2 of the same frames
// and against ffmpeg's x11grab encoding MJPEG at the same size and quality.
//
//   screen_bench [--frames N] [--max-width W] [--no-ffmpeg]
//
// N frames are measured per width (default 300; pass 10000 to watch memory over a long run);
// --max-width measures only that width instead of 1920 and 1280.
// CPU time is this process's (capture thread and server queue); the X server and the process
// that animates the screen are apart and counted for neither side.

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/jpeg_encoder_turbojpeg.hpp"
#include "platform/linux/x11_capture_service.hpp"
#include "screen/screen_streamer.hpp"
#include "server_queue_thread.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace vorlane;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kFps = 30;
constexpr double kQuality = 0.5;
constexpr int kWarmUpFrames = 30;

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long rssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// ---- the animated screen, in a process of its own ----

// A desktop-like picture twice the screen's width: gradients, coloured panels, lines of
// glyph-like marks. Scrolling through it changes every pixel row of every frame.
void paintDesktop(std::vector<std::uint32_t>& pixels, int width, int height) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[y * width + x] = (static_cast<std::uint32_t>(x * 255 / width) << 16) |
                              (static_cast<std::uint32_t>(y * 255 / height) << 8) | 0x90;
    }
  }
  for (int i = 0; i < 300; ++i) {
    const int w = 20 + static_cast<int>(next() % 400), h = 10 + static_cast<int>(next() % 200);
    const int x0 = static_cast<int>(next() % (width - w)),
              y0 = static_cast<int>(next() % (height - h));
    const std::uint32_t colour = ((next() >> 8) & 0xe0e0e0) | 0x1f1f1f;
    for (int y = y0; y < y0 + h; ++y) std::fill_n(&pixels[y * width + x0], w, colour);
  }
  for (int row = 4; row + 9 < height; row += 18) {
    for (int x0 = 4; x0 + 6 < width; x0 += 7) {
      if (next() % 5 == 0) continue;
      const std::uint32_t bits = next();
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 5; ++x) {
          if (bits >> ((y * 5 + x) % 32) & 1) pixels[(row + y) * width + x0 + x] = 0x202020;
        }
      }
    }
  }
}

[[noreturn]] void animate(const std::string& displayName) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) _exit(1);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = 2 * kScreenWidth;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * kScreenHeight);
  paintDesktop(pixels, width, kScreenHeight);
  const Pixmap picture = XCreatePixmap(display, root, width, kScreenHeight, 24);
  const GC gc = XCreateGC(display, picture, 0, nullptr);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, kScreenHeight, 32, 0);
  XPutImage(display, picture, gc, image, 0, 0, 0, 0, width, kScreenHeight);
  image->data = nullptr;
  XDestroyImage(image);
  XSync(display, False);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long frame = 0;; ++frame) {
    XCopyArea(display, picture, root, gc, static_cast<int>((frame * 7) % kScreenWidth), 0,
              kScreenWidth, kScreenHeight, 0, 0);
    XSync(display, False);
    next.tv_nsec += 1'000'000'000 / 60;  // twice the capture rate
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// ---- measuring seams around the real ones ----

struct Measures {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Clock::time_point> captured;  // complete samples not yet handed over
  std::vector<double> latencies;           // seconds, capture to onFrame
  std::size_t frames = 0;
  std::size_t bytes = 0;
  double encodeCpu = 0;  // seconds inside tjCompress2's wrapper, on the capture thread
  std::size_t encodes = 0;
  std::vector<std::vector<std::uint8_t>> copies;  // frames kept for the bare reference
  FrameImage copiedShape;
  bool copying = false;
};

class TimedCapture final : public CaptureService {
 public:
  TimedCapture(std::string display, Measures& measures)
      : inner_(std::move(display)), measures_(measures) {}
  DisplayList displays() override { return inner_.displays(); }
  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay& display,
                                             const StreamConfiguration& configuration,
                                             boost::asio::io_context& queue,
                                             CaptureHandlers handlers) override {
    auto onSample = std::move(handlers.onSample);
    handlers.onSample = [this, onSample](const CaptureSample& sample) {
      if (sample.status == FrameStatus::complete && sample.image) {
        std::lock_guard lock(measures_.mutex);
        measures_.captured.push_back(sample.capturedAt);
      }
      onSample(sample);
    };
    return inner_.startStream(display, configuration, queue, std::move(handlers));
  }

 private:
  platform::X11CaptureService inner_;
  Measures& measures_;
};

class TimedEncoder final : public JpegEncoder {
 public:
  explicit TimedEncoder(Measures& measures) : measures_(measures) {}
  std::optional<Bytes> encode(const FrameImage& frame, double quality) override {
    {
      std::lock_guard lock(measures_.mutex);
      if (measures_.copying && measures_.copies.size() < kWarmUpFrames) {
        std::vector<std::uint8_t> copy(static_cast<std::size_t>(frame.stride * frame.height));
        std::memcpy(copy.data(), frame.pixels, copy.size());
        measures_.copies.push_back(std::move(copy));
        measures_.copiedShape = frame;
      }
    }
    const double before = threadCpuSeconds();
    auto jpeg = inner_.encode(frame, quality);
    const double spent = threadCpuSeconds() - before;
    std::lock_guard lock(measures_.mutex);
    measures_.encodeCpu += spent;
    ++measures_.encodes;
    return jpeg;
  }

 private:
  platform::TurboJpegEncoder inner_;
  Measures& measures_;
};

// ---- references ----

struct KeptFrames {
  std::vector<std::vector<std::uint8_t>> copies;
  FrameImage shape;
};

// tjCompress2 alone on kept frames; CPU seconds per frame. Back to back, or paced like the
// stream (one frame a capture interval), where caches and clocks have cooled between frames.
double bareCompress(const KeptFrames& measures, std::size_t rounds, bool paced) {
  tjhandle handle = tjInitCompress();
  const FrameImage& shape = measures.shape;
  const int width = static_cast<int>(shape.width), height = static_cast<int>(shape.height);
  std::vector<unsigned char> out(tjBufSize(width, height, TJSAMP_420));
  const double before = threadCpuSeconds();
  auto next = Clock::now();
  for (std::size_t i = 0; i < rounds; ++i) {
    if (paced) {
      next += std::chrono::nanoseconds(1s) / kFps;
      std::this_thread::sleep_until(next);
    }
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    const auto& pixels = measures.copies[i % measures.copies.size()];
    tjCompress2(handle, pixels.data(), width, static_cast<int>(shape.stride), height, TJPF_BGRX,
                &buffer, &size, TJSAMP_420, static_cast<int>(kQuality * 100 + 0.5),
                TJFLAG_NOREALLOC);
  }
  const double spent = threadCpuSeconds() - before;
  tjDestroy(handle);
  return spent / static_cast<double>(rounds);
}

struct FfmpegRun {
  double cpuPerFrame = 0;
  double bytesPerFrame = 0;
  double fps = 0;
  bool ok = false;
};

FfmpegRun runFfmpeg(const std::string& display, int width, int height, int qscale, int frames) {
  std::vector<std::string> args = {
      "ffmpeg",
      "-hide_banner",
      "-loglevel",
      "error",
      "-nostdin",
      "-f",
      "x11grab",
      "-framerate",
      std::to_string(kFps),
      "-video_size",
      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight),
      "-i",
      display + ".0+0,0"};
  if (width != kScreenWidth) {
    args.insert(args.end(),
                {"-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height)});
  }
  args.insert(args.end(), {"-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", std::to_string(qscale),
                           "-frames:v", std::to_string(frames), "-f", "mjpeg", "pipe:1"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const auto began = Clock::now();
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {};
  }
  std::size_t bytes = 0;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) bytes += n;
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  FfmpegRun run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.cpuPerFrame = cpu / frames;
  run.bytesPerFrame = static_cast<double>(bytes) / frames;
  run.fps = frames / wall;
  return run;
}

// The MJPEG quantiser whose output size is nearest ours: its scale has no fixed relation to
// libjpeg's quality, so the same quality means the same bytes for the same picture.
int matchQscale(const std::string& display, int width, int height, double bytesPerFrame) {
  int low = 1, high = 31;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const FfmpegRun probe = runFfmpeg(display, width, height, middle, 20);
    if (!probe.ok) return 0;
    (probe.bytesPerFrame > bytesPerFrame ? low : high) = middle;
  }
  const FfmpegRun a = runFfmpeg(display, width, height, low, 20);
  const FfmpegRun b = runFfmpeg(display, width, height, high, 20);
  return std::abs(a.bytesPerFrame - bytesPerFrame) <= std::abs(b.bytesPerFrame - bytesPerFrame)
             ? low
             : high;
}

// ---- the pipeline ----

using ServerQueue = test::ServerQueueThread;

// Full-size frames from the 1920 run, for the cost of compressing what the screen gave.
std::optional<double> bareCompressOfCapturedSize;

bool measurePipeline(const std::string& display, int maxWidth, int frames, bool withFfmpeg) {
  Measures measures;
  ServerQueue queue;
  std::shared_ptr<ScreenStreamer> streamer;
  std::string error;
  queue.call([&] {
    streamer = std::make_shared<ScreenStreamer>(queue.context,
                                                std::make_unique<TimedCapture>(display, measures),
                                                std::make_unique<TimedEncoder>(measures));
    streamer->onFrame = [&](Bytes jpeg) {
      const auto now = Clock::now();
      std::lock_guard lock(measures.mutex);
      if (!measures.captured.empty()) {
        measures.latencies.push_back(
            std::chrono::duration<double>(now - measures.captured.front()).count());
        measures.captured.pop_front();
      }
      ++measures.frames;
      measures.bytes += jpeg.size();
      measures.changed.notify_all();
    };
    streamer->onError = [&](std::string message) {
      std::lock_guard lock(measures.mutex);
      error = message;
      measures.changed.notify_all();
    };
    streamer->start(kFps, maxWidth, kQuality);
  });

  auto waitFor = [&](std::size_t count) {
    std::unique_lock lock(measures.mutex);
    return measures.changed.wait_for(lock, 60s + 1s * count / kFps, [&] {
      return measures.frames >= count || !error.empty();
    }) && error.empty();
  };
  if (!waitFor(kWarmUpFrames)) {
    std::fprintf(stderr, "no frames: %s\n", error.c_str());
    return false;
  }
  std::size_t startFrames, startBytes, startEncodes;
  double startEncodeCpu;
  {
    std::lock_guard lock(measures.mutex);
    measures.latencies.clear();
    measures.latencies.reserve(static_cast<std::size_t>(frames) + 64);  // weighs on no RSS figure
    startFrames = measures.frames;
    startBytes = measures.bytes;
    startEncodes = measures.encodes;
    startEncodeCpu = measures.encodeCpu;
  }
  const long rssStart = rssKiB();
  const double cpuStart = cpuSeconds(RUSAGE_SELF);
  const auto began = Clock::now();
  // Memory after a tenth of the run, when every buffer has been made: any growth after this
  // point is a leak.
  const std::size_t tenth = static_cast<std::size_t>(std::max(1, frames / 10));
  const long rssTenth = waitFor(startFrames + tenth) ? rssKiB() : 0;
  if (!waitFor(startFrames + static_cast<std::size_t>(frames))) {
    std::fprintf(stderr, "stream ended: %s\n", error.c_str());
    return false;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
  const long rssEnd = rssKiB();
  std::size_t endFrames, endBytes, endEncodes;
  double endEncodeCpu;
  std::vector<double> latencies;
  {
    std::lock_guard lock(measures.mutex);
    endFrames = measures.frames;
    endBytes = measures.bytes;
    endEncodes = measures.encodes;
    endEncodeCpu = measures.encodeCpu;
    latencies = measures.latencies;
  }
  // Frames for the bare reference, kept after the measurement so they weigh on nothing.
  {
    std::lock_guard lock(measures.mutex);
    measures.copying = true;
  }
  const bool kept = waitFor(endFrames + kWarmUpFrames + 2);
  queue.call([&] {
    streamer->stop();
    streamer.reset();
  });

  if (!kept) return false;
  std::lock_guard lock(measures.mutex);
  const double measured = static_cast<double>(endFrames - startFrames);
  const double cpuPerFrame = cpu / measured;
  const double encodeInPipeline =
      (endEncodeCpu - startEncodeCpu) / static_cast<double>(endEncodes - startEncodes);
  const KeptFrames keptFrames{std::move(measures.copies), measures.copiedShape};
  const double bare = bareCompress(keptFrames, 150, false);
  const double barePaced = bareCompress(keptFrames, 150, true);
  const double bytesPerFrame = static_cast<double>(endBytes - startBytes) / measured;
  const int width = static_cast<int>(measures.copiedShape.width);
  const int height = static_cast<int>(measures.copiedShape.height);

  std::printf("maxWidth %d: frames %dx%d, %d measured\n", maxWidth, width, height,
              static_cast<int>(measured));
  std::printf("  sustained                 %6.2f frames/s (asked for %d)\n", measured / wall, kFps);
  std::printf("  CPU per frame, pipeline   %6.2f ms (of which tjCompress2 %.2f ms)\n",
              cpuPerFrame * 1e3, encodeInPipeline * 1e3);
  std::printf(
      "  bare tjCompress2 of the frames encoded (%dx%d)   %.2f ms: pipeline %.2fx (aim <= 1.25x)\n",
      width, height, bare * 1e3, cpuPerFrame / bare);
  std::printf("  the same, paced at %d frames/s                   %.2f ms: pipeline %.2fx\n", kFps,
              barePaced * 1e3, cpuPerFrame / barePaced);
  if (width == kScreenWidth) {
    bareCompressOfCapturedSize = bare;
  } else if (bareCompressOfCapturedSize) {
    std::printf("  bare tjCompress2 of the frames captured (%dx%d) %.2f ms: pipeline %.2fx\n",
                kScreenWidth, kScreenHeight, *bareCompressOfCapturedSize * 1e3,
                cpuPerFrame / *bareCompressOfCapturedSize);
  }
  std::printf("  latency capture->onFrame  p50 %.2f ms, p99 %.2f ms\n",
              percentile(latencies, 0.5) * 1e3, percentile(latencies, 0.99) * 1e3);
  std::printf("  bytes per frame           %.0f\n", bytesPerFrame);
  std::printf(
      "  RSS                       %ld KiB at start, %ld KiB after %zu frames, %ld KiB after %d\n",
      rssStart, rssTenth, tenth, rssEnd, static_cast<int>(measured));
  if (withFfmpeg) {
    const int qscale = matchQscale(display, width, height, bytesPerFrame);
    const FfmpegRun run = qscale > 0 ? runFfmpeg(display, width, height, qscale, 150) : FfmpegRun{};
    if (!run.ok) {
      std::printf("  ffmpeg x11grab            did not run\n");
    } else {
      std::printf(
          "  ffmpeg x11grab mjpeg -q:v %d: CPU per frame %.2f ms, %.0f bytes per frame, %.1f "
          "frames/s\n",
          qscale, run.cpuPerFrame * 1e3, run.bytesPerFrame, run.fps);
      std::printf("  ours / ffmpeg CPU per frame %.2f (aim <= 0.5)\n",
                  cpuPerFrame / run.cpuPerFrame);
    }
  }
  std::fflush(stdout);
  return true;
}

// A screen that does not change: after the first frame nothing should be grabbed or sent.
void measureStill(const std::string& display) {
  Measures measures;
  ServerQueue queue;
  std::shared_ptr<ScreenStreamer> streamer;
  queue.call([&] {
    streamer = std::make_shared<ScreenStreamer>(queue.context,
                                                std::make_unique<TimedCapture>(display, measures),
                                                std::make_unique<TimedEncoder>(measures));
    streamer->onFrame = [&](Bytes) {
      std::lock_guard lock(measures.mutex);
      ++measures.frames;
    };
    streamer->start(kFps, 1280, kQuality);
  });
  std::this_thread::sleep_for(1s);
  std::size_t before;
  {
    std::lock_guard lock(measures.mutex);
    before = measures.frames;
  }
  const double cpuStart = cpuSeconds(RUSAGE_SELF);
  std::this_thread::sleep_for(5s);
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
  std::size_t after;
  {
    std::lock_guard lock(measures.mutex);
    after = measures.frames;
  }
  queue.call([&] { streamer.reset(); });
  std::printf(
      "still screen at fps %d: %zu frame(s) in the first second, %zu in the next 5 s, "
      "CPU %.2f ms per second\n",
      kFps, before, after - before, cpu / 5 * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  bool withFfmpeg = true;
  std::vector<int> widths = {1920, 1280};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--max-width") == 0 && i + 1 < argc) {
      widths = {std::atoi(argv[++i])};
    } else if (std::strcmp(argv[i], "--no-ffmpeg") == 0) {
      withFfmpeg = false;
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--max-width W] [--no-ffmpeg]\n", argv[0]);
      return 2;
    }
  }
  auto xvfb = vorlane::test::Xvfb::start(kScreenWidth, kScreenHeight);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // Forked before any thread exists here.
  const pid_t animator = fork();
  if (animator == 0) animate(xvfb->display());

  std::printf("screen pipeline on a %dx%d Xvfb changing every frame: fps %d, quality %.2f\n",
              kScreenWidth, kScreenHeight, kFps, kQuality);
  bool ok = true;
  for (int maxWidth : widths)
    ok = measurePipeline(xvfb->display(), maxWidth, frames, withFfmpeg) && ok;
  kill(animator, SIGSTOP);
  measureStill(xvfb->display());
  kill(animator, SIGKILL);
  waitpid(animator, nullptr, 0);
  return ok ? 0 : 1;
}
