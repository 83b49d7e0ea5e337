// The whole screen pipeline (X11 capture, scaling, JPEG, hand-over to the server queue) on a
// 1920x1080 Xvfb showing realistic content, against a whole-frame tjCompress2 of the same
// frames and against ffmpeg's x11grab encoding MJPEG at the same size and bytes (single-
// threaded and with its default threads). Scenes: a desktop scrolling sideways (every row
// changes), a video beside a scrolling terminal, a still desktop with a small clock. Then
// libyuv's filters at 1280 by cost and by PSNR/SSIM against an exact area-average downscale,
// and the row encoder with libjpeg's colour conversion against libyuv's, scaling included.
// Last, the encoder on one thread against its pool of bands, on 1920x1080 and 3840x2160 screens
// at their own size: CPU per frame and capture-to-frame latency in the pipeline, and CPU,
// wall time and bytes (which must be equal) of the kept frames encoded back to back.
//
//   screen_bench [--frames N] [--max-width W] [--scene full|video|clock] [--no-ffmpeg]
//                [--threads-only] [--encode-rounds R]
//
// N frames are measured per scene and width (default 300; pass 10000 to watch memory over a
// long run); --max-width measures only that width instead of 1920, 1280 and 3840.
// --threads-only runs the last part alone (with --max-width, on that screen only). The kept frames
// are encoded R times each way (default 150); under callgrind each of those encodes is a dump of
// its own, named "encode N threads" and counting every thread of the process:
//   valgrind --tool=callgrind screen_bench --threads-only --max-width 1920 --frames 30
//     --encode-rounds 4
// (the pipeline then runs slower than real time, which the counts do not mind).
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
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "bench_stats.hpp"
#include "cpu_time.hpp"
#include "platform/linux/jpeg/jpeg_band_pool.hpp"
#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"
#include "platform/linux/jpeg/jpeg_scale_two_thirds.hpp"
#include "platform/linux/x11/x11_capture_scaler.hpp"
#include "platform/linux/x11/x11_capture_service.hpp"
#include "screen/screen_streamer.hpp"
#include "screen_scenes.hpp"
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

using test::cpuSeconds;
using test::threadCpuSeconds;

long rssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using bench::percentile;

// ---- measuring seams around the real ones ----

struct Measures {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Clock::time_point> captured;  // complete samples not yet handed over
  std::vector<double> latencies;           // seconds, capture to onFrame
  std::size_t frames = 0;
  std::size_t bytes = 0;
  double encodeCpu = 0;  // seconds inside the encoder, on the capture thread
  std::size_t encodes = 0;
  std::vector<std::vector<std::uint8_t>> copies;  // frames kept for the bare reference
  std::size_t copiedBytes = 0;                    // of the pipeline's JPEGs of those frames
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

// With `boxFirst`, frames the encoder would scale are scaled before it with libyuv's box filter
// instead, as captures did before the encoder scaled: the two ways side by side in one run.
class TimedEncoder final : public JpegEncoder {
 public:
  TimedEncoder(Measures& measures, int threads, bool boxFirst)
      : inner_(platform::ColourConversion::libyuv, threads),
        threads_(threads),
        boxFirst_(boxFirst),
        measures_(measures) {}
  std::optional<Bytes> encode(const FrameImage& grabbed, double quality) override {
    FrameImage frame = grabbed;
    if (boxFirst_ && grabbed.encodedWidth > 0) {
      if (!box_) {
        box_.emplace(static_cast<int>(grabbed.width), static_cast<int>(grabbed.height),
                     static_cast<int>(grabbed.encodedWidth),
                     static_cast<int>(grabbed.encodedHeight), platform::ScaleFilter::box);
      }
      frame = box_->frame();
      frame.changedRows = box_->scale(grabbed.pixels, grabbed.stride, grabbed.changedRows);
    }
    bool copied = false;
    {
      std::lock_guard lock(measures_.mutex);
      // No more than a quarter of a GiB of them: seven frames at 4K.
      const std::size_t most = std::clamp<std::size_t>(
          (std::size_t{1} << 28) / static_cast<std::size_t>(frame.stride * frame.height), 1,
          kWarmUpFrames);
      if (measures_.copying && measures_.copies.size() < most) {
        std::vector<std::uint8_t> copy(static_cast<std::size_t>(grabbed.stride * grabbed.height));
        std::memcpy(copy.data(), grabbed.pixels, copy.size());
        measures_.copies.push_back(std::move(copy));
        measures_.copiedShape = grabbed;
        copied = true;
      }
    }
    // The pool's threads are this process's too: with them, the process's time.
    const bool pooled = threads_ > 1;
    const double before = pooled ? cpuSeconds(RUSAGE_SELF) : threadCpuSeconds();
    auto jpeg = inner_.encode(frame, quality);
    const double spent = (pooled ? cpuSeconds(RUSAGE_SELF) : threadCpuSeconds()) - before;
    std::lock_guard lock(measures_.mutex);
    measures_.encodeCpu += spent;
    ++measures_.encodes;
    if (copied && jpeg) measures_.copiedBytes += jpeg->size();
    return jpeg;
  }

 private:
  platform::RowJpegEncoder inner_;
  int threads_;
  bool boxFirst_;
  std::optional<platform::FrameScaler> box_;
  Measures& measures_;
};

// ---- references ----

struct KeptFrames {
  std::vector<std::vector<std::uint8_t>> copies;
  FrameImage shape;
  std::size_t pipelineBytes = 0;  // what the pipeline made of them
};

struct Bare {
  double cpuPerFrame = 0;
  double bytesPerFrame = 0;
};

// tjCompress2 of every kept frame whole, as frames were made before rows were spliced. Back to
// back, or paced like the stream (one frame a capture interval), where caches and clocks have
// cooled between frames.
Bare bareCompress(const KeptFrames& measures, std::size_t rounds, bool paced) {
  tjhandle handle = tjInitCompress();
  const FrameImage& shape = measures.shape;
  const int width = static_cast<int>(shape.width), height = static_cast<int>(shape.height);
  std::vector<unsigned char> out(tjBufSize(width, height, TJSAMP_420));
  std::size_t bytes = 0;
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
    bytes += size;
  }
  const double spent = threadCpuSeconds() - before;
  tjDestroy(handle);
  return {spent / static_cast<double>(rounds),
          static_cast<double>(bytes) / static_cast<double>(rounds)};
}

// The kept frames as they are sent: those the encoder scales itself, scaled beforehand as it
// does, so that a bare compress of them makes the same pictures.
KeptFrames sentFrames(const KeptFrames& kept) {
  if (kept.shape.encodedWidth == 0) return kept;
  const int width = static_cast<int>(kept.shape.encodedWidth);
  const int height = static_cast<int>(kept.shape.encodedHeight);
  KeptFrames sent{{}, FrameImage{nullptr, width, height, std::int64_t{width} * 4}, 0};
  for (const auto& copy : kept.copies) {
    auto& out = sent.copies.emplace_back(static_cast<std::size_t>(width) * height * 4);
    platform::scaleTwoThirds(copy.data(), kept.shape.stride, width, height, out.data(),
                             std::int64_t{width} * 4);
  }
  return sent;
}

// The row encoder making every kept frame whole, back to back: its own cost against
// tjCompress2's on the same frames, apart from capture and scaling.
double rowEncoderWhole(const KeptFrames& measures, std::size_t rounds) {
  platform::RowJpegEncoder encoder;
  FrameImage frame = measures.shape;
  frame.changedRows.reset();
  const double before = threadCpuSeconds();
  for (std::size_t i = 0; i < rounds; ++i) {
    frame.pixels = measures.copies[i % measures.copies.size()].data();
    encoder.encode(frame, kQuality);
  }
  return (threadCpuSeconds() - before) / static_cast<double>(rounds);
}

struct FfmpegRun {
  double cpuPerFrame = 0;
  double bytesPerFrame = 0;
  double fps = 0;
  bool ok = false;
};

FfmpegRun runFfmpeg(const std::string& display, int width, int height, int qscale, int frames,
                    bool singleThreaded) {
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
  if (singleThreaded) args.insert(args.end(), {"-threads", "1", "-filter_threads", "1"});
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
    const FfmpegRun probe = runFfmpeg(display, width, height, middle, 20, false);
    if (!probe.ok) return 0;
    (probe.bytesPerFrame > bytesPerFrame ? low : high) = middle;
  }
  const FfmpegRun a = runFfmpeg(display, width, height, low, 20, false);
  const FfmpegRun b = runFfmpeg(display, width, height, high, 20, false);
  return std::abs(a.bytesPerFrame - bytesPerFrame) <= std::abs(b.bytesPerFrame - bytesPerFrame)
             ? low
             : high;
}

// ---- the pipeline ----

using ServerQueue = test::ServerQueueThread;

struct PipelineRun {
  double cpuPerFrame = 0;
  double encodeCpuPerFrame = 0;
  double bytesPerFrame = 0;
  double framesPerSecond = 0;
  double latencyP50 = 0, latencyP99 = 0;  // seconds
  KeptFrames kept;
};

// `threads` encode each frame (the encoder's pool); `boxFirst` as for TimedEncoder.
std::optional<PipelineRun> measurePipeline(const std::string& display, int maxWidth, int frames,
                                           bool withFfmpeg, int threads = 1,
                                           bool boxFirst = false) {
  Measures measures;
  ServerQueue queue;
  std::shared_ptr<ScreenStreamer> streamer;
  std::string error;
  queue.call([&] {
    streamer = std::make_shared<ScreenStreamer>(
        queue.context, std::make_unique<TimedCapture>(display, measures),
        std::make_unique<TimedEncoder>(measures, threads, boxFirst));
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
    return std::nullopt;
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
    return std::nullopt;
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
  // Frames for the references, kept after the measurement so they weigh on nothing.
  {
    std::lock_guard lock(measures.mutex);
    measures.copying = true;
  }
  const bool kept = waitFor(endFrames + kWarmUpFrames + 2);
  queue.call([&] {
    streamer->stop();
    streamer.reset();
  });

  if (!kept) return std::nullopt;
  std::lock_guard lock(measures.mutex);
  PipelineRun result;
  const double measured = static_cast<double>(endFrames - startFrames);
  result.cpuPerFrame = cpu / measured;
  result.bytesPerFrame = static_cast<double>(endBytes - startBytes) / measured;
  const double encodeInPipeline =
      (endEncodeCpu - startEncodeCpu) / static_cast<double>(endEncodes - startEncodes);
  result.encodeCpuPerFrame = encodeInPipeline;
  result.framesPerSecond = measured / wall;
  result.latencyP50 = percentile(latencies, 0.5);
  result.latencyP99 = percentile(latencies, 0.99);
  result.kept = KeptFrames{std::move(measures.copies), measures.copiedShape, measures.copiedBytes};
  const KeptFrames sent = sentFrames(result.kept);
  const Bare bare = bareCompress(sent, 150, false);
  const Bare barePaced = bareCompress(sent, 150, true);
  const double rowWhole = rowEncoderWhole(result.kept, 150);
  const bool scaledInEncoder = result.kept.shape.encodedWidth > 0;
  const int width = static_cast<int>(sent.shape.width);
  const int height = static_cast<int>(sent.shape.height);

  std::printf(
      " maxWidth %d, %d encoding thread%s: frames %dx%d, %d measured, %.2f frames/s (asked "
      "for %d)\n",
      maxWidth, threads, threads == 1 ? "" : "s", width, height, static_cast<int>(measured),
      measured / wall, kFps);
  std::printf("  CPU per frame, pipeline   %6.3f ms (of which encoding %.3f ms%s)\n",
              result.cpuPerFrame * 1e3, encodeInPipeline * 1e3,
              !scaledInEncoder ? ""
              : boxFirst       ? "; box-scaled before the encoder, as captures did"
                               : ", scaling to two thirds included");
  std::printf("  whole-frame tjCompress2 of the same frames %.3f ms: pipeline %.3fx%s\n",
              bare.cpuPerFrame * 1e3, result.cpuPerFrame / bare.cpuPerFrame,
              scaledInEncoder ? " (frames scaled beforehand)" : "");
  std::printf("  the same, paced at %d frames/s             %.3f ms: pipeline %.3fx\n", kFps,
              barePaced.cpuPerFrame * 1e3, result.cpuPerFrame / barePaced.cpuPerFrame);
  std::printf("  row encoder, whole frames back to back     %.3f ms: %.3fx tjCompress2\n",
              rowWhole * 1e3, rowWhole / bare.cpuPerFrame);
  // Bytes compared on the very same frames: the kept ones.
  const double keptBytes = static_cast<double>(result.kept.pipelineBytes) /
                           static_cast<double>(result.kept.copies.size());
  std::printf(
      "  bytes per frame           %.0f measured; of the kept frames %.0f, whole-frame "
      "tjCompress2 %.0f: ratio %.4f\n",
      result.bytesPerFrame, keptBytes, bare.bytesPerFrame, keptBytes / bare.bytesPerFrame);
  std::printf("  latency capture->onFrame  p50 %.2f ms, p99 %.2f ms\n",
              percentile(latencies, 0.5) * 1e3, percentile(latencies, 0.99) * 1e3);
  std::printf(
      "  RSS                       %ld KiB at start, %ld KiB after %zu frames, %ld KiB after %d\n",
      rssStart, rssTenth, tenth, rssEnd, static_cast<int>(measured));
  if (withFfmpeg) {
    const int qscale = matchQscale(display, width, height, result.bytesPerFrame);
    for (const bool single : {true, false}) {
      const FfmpegRun run =
          qscale > 0 ? runFfmpeg(display, width, height, qscale, 150, single) : FfmpegRun{};
      const char* threads = single ? "-threads 1" : "default threads";
      if (!run.ok) {
        std::printf("  ffmpeg x11grab (%s) did not run\n", threads);
        continue;
      }
      std::printf(
          "  ffmpeg x11grab mjpeg -q:v %d, %s: CPU per frame %.3f ms, %.0f bytes per frame, "
          "%.1f frames/s: ours/ffmpeg CPU %.3f\n",
          qscale, threads, run.cpuPerFrame * 1e3, run.bytesPerFrame, run.fps,
          result.cpuPerFrame / run.cpuPerFrame);
    }
  }
  std::fflush(stdout);
  return result;
}

// ---- one thread against the pool ----

struct KeptEncode {
  double cpuPerFrame = 0;   // all of the process's threads
  double wallPerFrame = 0;  // on a loaded machine a neighbour's work lands here too
  std::vector<Bytes> images;
};

// Every kept frame encoded whole `rounds` times over by one encoder, back to back.
KeptEncode encodeKept(const KeptFrames& kept, std::size_t rounds, int threads) {
  const std::string name = "encode " + std::to_string(threads) + " threads";
  CALLGRIND_DUMP_STATS_AT("before encoding");
  platform::RowJpegEncoder encoder(platform::ColourConversion::libyuv, threads);
  FrameImage frame = kept.shape;
  frame.changedRows.reset();
  KeptEncode result;
  const std::size_t count = rounds * kept.copies.size();
  const double before = cpuSeconds(RUSAGE_SELF);
  const auto began = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    frame.pixels = kept.copies[i % kept.copies.size()].data();
    auto jpeg = encoder.encode(frame, kQuality);
    if (i < kept.copies.size() && jpeg) result.images.push_back(std::move(*jpeg));
  }
  result.wallPerFrame =
      std::chrono::duration<double>(Clock::now() - began).count() / static_cast<double>(count);
  result.cpuPerFrame = (cpuSeconds(RUSAGE_SELF) - before) / static_cast<double>(count);
  CALLGRIND_DUMP_STATS_AT(name.c_str());
  return result;
}

// The full-motion scene on a screen of its own at its own size, through the pipeline with one
// encoding thread and with the pool this machine gets, and then the kept frames alone.
bool compareThreads(int screenWidth, int screenHeight, int frames, std::size_t rounds) {
  const int pool = platform::jpegThreadsFor(std::thread::hardware_concurrency());
  auto xvfb = vorlane::test::Xvfb::start(screenWidth, screenHeight);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb did not start at %dx%d\n", screenWidth, screenHeight);
    return false;
  }
  std::fflush(stdout);
  const pid_t animator = fork();  // no thread of the measurements outlives them
  if (animator == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    bench::animate(xvfb->display(), bench::Scene::fullMotion, screenWidth, screenHeight);
    _exit(1);
  }
  std::this_thread::sleep_for(1s);
  std::printf("%s on %dx%d, one encoding thread against %d (%u cores):\n",
              bench::sceneName(bench::Scene::fullMotion), screenWidth, screenHeight, pool,
              std::thread::hardware_concurrency());
  auto one = measurePipeline(xvfb->display(), screenWidth, frames, false, 1);
  auto many =
      pool > 1 ? measurePipeline(xvfb->display(), screenWidth, frames, false, pool) : std::nullopt;
  kill(animator, SIGKILL);
  waitpid(animator, nullptr, 0);
  if (!one || (pool > 1 && !many)) return false;
  if (!many) {
    std::printf(" one core: the pool is the calling thread alone\n");
    return true;
  }
  std::printf(
      " pipeline, %d threads / 1: CPU per frame %.3f ms / %.3f ms = %.3fx (encoding %.3f / %.3f "
      "ms), latency p50 %.2f / %.2f ms = %.2fx faster, p99 %.2f / %.2f ms, %.2f / %.2f frames/s\n",
      pool, many->cpuPerFrame * 1e3, one->cpuPerFrame * 1e3, many->cpuPerFrame / one->cpuPerFrame,
      many->encodeCpuPerFrame * 1e3, one->encodeCpuPerFrame * 1e3, many->latencyP50 * 1e3,
      one->latencyP50 * 1e3, one->latencyP50 / many->latencyP50, many->latencyP99 * 1e3,
      one->latencyP99 * 1e3, many->framesPerSecond, one->framesPerSecond);
  // Turn about, so that a neighbour's load weighs on both alike.
  KeptEncode single, pooled;
  for (int block = 0; block < 2; ++block) {
    const KeptEncode a = encodeKept(one->kept, rounds / 2 + 1, 1);
    const KeptEncode b = encodeKept(one->kept, rounds / 2 + 1, pool);
    single.cpuPerFrame += a.cpuPerFrame / 2;
    single.wallPerFrame += a.wallPerFrame / 2;
    pooled.cpuPerFrame += b.cpuPerFrame / 2;
    pooled.wallPerFrame += b.wallPerFrame / 2;
    single.images = a.images;
    pooled.images = b.images;
  }
  const bool same = !single.images.empty() && single.images == pooled.images;
  const double budget = 1.0 / kFps;
  std::printf(
      " kept frames encoded whole, %d threads / 1: CPU %.3f / %.3f ms = %.3fx, wall %.3f / %.3f "
      "ms = %.2fx faster; headroom at %d frames/s %.1fx / %.1fx; images %s\n",
      pool, pooled.cpuPerFrame * 1e3, single.cpuPerFrame * 1e3,
      pooled.cpuPerFrame / single.cpuPerFrame, pooled.wallPerFrame * 1e3, single.wallPerFrame * 1e3,
      single.wallPerFrame / pooled.wallPerFrame, kFps, budget / pooled.wallPerFrame,
      budget / single.wallPerFrame, same ? "byte for byte the same" : "DIFFER");
  std::fflush(stdout);
  return same;
}

// ---- scaling filters at 1280 ----

// An exact area-average downscale in floating point: the reference the filters are judged by.
std::vector<double> areaAverage(const std::uint8_t* bgrx, std::int64_t stride, int width,
                                int height, int toWidth, int toHeight, int channel) {
  std::vector<double> out(static_cast<std::size_t>(toWidth) * toHeight);
  const double sx = static_cast<double>(width) / toWidth,
               sy = static_cast<double>(height) / toHeight;
  for (int y = 0; y < toHeight; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < toWidth; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum = 0;
      for (int j = static_cast<int>(y0); j < std::min(height, static_cast<int>(std::ceil(y1)));
           ++j) {
        const double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        for (int i = static_cast<int>(x0); i < std::min(width, static_cast<int>(std::ceil(x1)));
             ++i) {
          const double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          sum += wx * wy * bgrx[j * stride + i * 4 + channel];
        }
      }
      out[static_cast<std::size_t>(y) * toWidth + x] = sum / (sx * sy);
    }
  }
  return out;
}

double psnr(const std::vector<double>& a, const std::vector<double>& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = squared / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean SSIM over 8x8 windows (stride 4) of one plane.
double ssim(const std::vector<double>& a, const std::vector<double>& b, int width, int height) {
  const double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  int windows = 0;
  for (int y = 0; y + 8 <= height; y += 4) {
    for (int x = 0; x + 8 <= width; x += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          ma += a[(y + j) * width + x + i];
          mb += b[(y + j) * width + x + i];
        }
      }
      ma /= 64;
      mb /= 64;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const double da = a[(y + j) * width + x + i] - ma, db = b[(y + j) * width + x + i] - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      }
      va /= 63;
      vb /= 63;
      cov /= 63;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return total / windows;
}

// Luma (BT.601) of a BGRX frame, or of a plane set of area averages.
std::vector<double> luma(const std::vector<double>& b, const std::vector<double>& g,
                         const std::vector<double>& r) {
  std::vector<double> y(b.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.299 * r[i] + 0.587 * g[i] + 0.114 * b[i];
  return y;
}

void measureFilters(const char* scene, const KeptFrames& frames) {
  if (frames.copies.empty()) return;
  const int width = static_cast<int>(frames.shape.width);
  const int height = static_cast<int>(frames.shape.height);
  const int toWidth = 1280, toHeight = height * toWidth / width / 2 * 2;
  const std::int64_t stride = frames.shape.stride;
  // Three frames for quality; every kept frame for cost.
  std::vector<std::vector<double>> references;
  for (std::size_t f = 0; f < std::min<std::size_t>(3, frames.copies.size()); ++f) {
    const auto* p = frames.copies[f].data();
    references.push_back(luma(areaAverage(p, stride, width, height, toWidth, toHeight, 0),
                              areaAverage(p, stride, width, height, toWidth, toHeight, 1),
                              areaAverage(p, stride, width, height, toWidth, toHeight, 2)));
  }
  std::printf(" scaling %dx%d to %dx%d (%s), against an exact area average:\n", width, height,
              toWidth, toHeight, scene);
  // libyuv's filters, and the encoder's own two-thirds average where the sizes allow it; each
  // writes a whole frame of `toWidth * 4` bytes a row.
  using Scale = std::function<const std::uint8_t*(const std::uint8_t*)>;
  std::vector<std::pair<std::string, Scale>> filters;
  std::vector<platform::FrameScaler> scalers;
  scalers.reserve(4);
  for (const auto& [name, filter] : {std::pair{"none", platform::ScaleFilter::none},
                                     std::pair{"linear", platform::ScaleFilter::linear},
                                     std::pair{"bilinear", platform::ScaleFilter::bilinear},
                                     std::pair{"box", platform::ScaleFilter::box}}) {
    auto* scaler = &scalers.emplace_back(width, height, toWidth, toHeight, filter);
    filters.emplace_back(name, [scaler, stride](const std::uint8_t* source) {
      scaler->scale(source, stride, std::nullopt);
      return scaler->frame().pixels;
    });
  }
  std::vector<std::uint8_t> twoThirds(static_cast<std::size_t>(toWidth) * toHeight * 4);
  if (encoderScales(width, height, toWidth, toHeight)) {
    filters.emplace_back("2/3 area", [&](const std::uint8_t* source) {
      platform::scaleTwoThirds(source, stride, toWidth, toHeight, twoThirds.data(), toWidth * 4);
      return twoThirds.data();
    });
  }
  for (const auto& [name, scale] : filters) {
    constexpr int kRounds = 150;
    const double before = threadCpuSeconds();
    for (int i = 0; i < kRounds; ++i) scale(frames.copies[i % frames.copies.size()].data());
    const double cost = (threadCpuSeconds() - before) / kRounds;
    double psnrSum = 0, ssimSum = 0;
    for (std::size_t f = 0; f < references.size(); ++f) {
      const std::uint8_t* out = scale(frames.copies[f].data());
      std::vector<double> b(static_cast<std::size_t>(toWidth) * toHeight), g(b.size()), r(b.size());
      for (int y = 0; y < toHeight; ++y) {
        for (int x = 0; x < toWidth; ++x) {
          const std::uint8_t* px = out + y * toWidth * 4 + x * 4;
          const std::size_t i = static_cast<std::size_t>(y) * toWidth + x;
          b[i] = px[0];
          g[i] = px[1];
          r[i] = px[2];
        }
      }
      const auto y = luma(b, g, r);
      psnrSum += psnr(y, references[f]);
      ssimSum += ssim(y, references[f], toWidth, toHeight);
    }
    std::printf("  %-8s %6.3f ms a frame, luma PSNR %5.2f dB, SSIM %.4f\n", name.c_str(),
                cost * 1e3, psnrSum / static_cast<double>(references.size()),
                ssimSum / static_cast<double>(references.size()));
  }
}

// ---- who converts to YCbCr, on the same kept full-size frames ----

// Scaling (when the width asks for it) and a whole-frame encode of every kept frame, with
// libjpeg's colour conversion and with libyuv's, against tjCompress2 of the frames scaled
// beforehand. The three take turns in short blocks, so that a neighbour's load on the shared
// machine weighs on each alike.
void measureConversions(const KeptFrames& frames) {
  if (frames.copies.empty()) return;
  const int width = static_cast<int>(frames.shape.width);
  const int height = static_cast<int>(frames.shape.height);
  const std::int64_t stride = frames.shape.stride;
  for (const int toWidth : {width, 1280}) {
    const int toHeight = height * toWidth / width / 2 * 2;
    const bool scales = toWidth != width;
    std::optional<platform::FrameScaler> scaler;
    if (scales) scaler.emplace(width, height, toWidth, toHeight, platform::ScaleFilter::box);
    KeptFrames scaled{{}, FrameImage{nullptr, toWidth, toHeight, std::int64_t{toWidth} * 4}, 0};
    for (const auto& copy : frames.copies) {
      if (!scales) {
        scaled = frames;
        break;
      }
      scaler->scale(copy.data(), stride, std::nullopt);
      const FrameImage out = scaler->frame();
      scaled.copies.emplace_back(out.pixels, out.pixels + out.stride * out.height);
    }
    platform::RowJpegEncoder byLibjpeg(platform::ColourConversion::libjpeg);
    platform::RowJpegEncoder byLibyuv(platform::ColourConversion::libyuv);
    platform::RowJpegEncoder fused(platform::ColourConversion::libyuv);
    const bool fuses = scales && encoderScales(width, height, toWidth, toHeight);
    auto pipeline = [&](platform::RowJpegEncoder& encoder, const std::vector<std::uint8_t>& copy) {
      FrameImage frame{copy.data(), width, height, stride, std::nullopt};
      if (&encoder == &fused) {
        frame.encodedWidth = toWidth;
        frame.encodedHeight = toHeight;
      } else if (scales) {
        scaler->scale(copy.data(), stride, std::nullopt);
        frame = scaler->frame();
      }
      return encoder.encode(frame, kQuality)->size();
    };
    constexpr int kBlocks = 10, kPerBlock = 15;
    double bareMs = 0, libjpegMs = 0, libyuvMs = 0, fusedMs = 0;
    std::size_t libjpegBytes = 0, libyuvBytes = 0, fusedBytes = 0;
    std::vector<std::tuple<platform::RowJpegEncoder*, double*, std::size_t*>> ways = {
        {&byLibjpeg, &libjpegMs, &libjpegBytes}, {&byLibyuv, &libyuvMs, &libyuvBytes}};
    if (fuses) ways.emplace_back(&fused, &fusedMs, &fusedBytes);
    for (int block = 0; block < kBlocks; ++block) {
      bareMs += bareCompress(scaled, kPerBlock, false).cpuPerFrame * 1e3 / kBlocks;
      for (auto [encoder, ms, bytes] : ways) {
        const double before = threadCpuSeconds();
        for (int i = 0; i < kPerBlock; ++i) {
          *bytes +=
              pipeline(*encoder, frames.copies[(block * kPerBlock + i) % frames.copies.size()]);
        }
        *ms += (threadCpuSeconds() - before) * 1e3 / (kBlocks * kPerBlock);
      }
    }
    const double count = kBlocks * kPerBlock;
    std::printf(
        " %s and encoding to %dx%d, ms a frame against tjCompress2 of the %s frames "
        "(%.3f ms):\n",
        scales ? "box scaling" : "no scaling", toWidth, toHeight, scales ? "pre-scaled" : "same",
        bareMs);
    std::printf("  conversion by libjpeg  %6.3f ms  %.3fx  %8.0f bytes\n", libjpegMs,
                libjpegMs / bareMs, static_cast<double>(libjpegBytes) / count);
    std::printf("  conversion by libyuv   %6.3f ms  %.3fx  %8.0f bytes (libyuv/libjpeg %.3f)\n",
                libyuvMs, libyuvMs / bareMs, static_cast<double>(libyuvBytes) / count,
                libyuvMs / libjpegMs);
    if (fuses) {
      std::printf(
          "  scaled to two thirds in the encoder, by libyuv  %6.3f ms  %.3fx  %8.0f bytes "
          "(against box then libyuv %.3f)\n",
          fusedMs, fusedMs / bareMs, static_cast<double>(fusedBytes) / count, fusedMs / libyuvMs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  bool withFfmpeg = true;
  bool threadsOnly = false;
  bool widthGiven = false;
  std::size_t encodeRounds = 150;
  std::vector<int> widths = {1920, 1280, 3840};
  std::vector<bench::Scene> scenes = {bench::Scene::fullMotion, bench::Scene::videoBesideText,
                                      bench::Scene::stillClock};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--max-width") == 0 && i + 1 < argc) {
      widths = {std::atoi(argv[++i])};
      widthGiven = true;
    } else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
      const std::string name = argv[++i];
      scenes = {name == "video"   ? bench::Scene::videoBesideText
                : name == "clock" ? bench::Scene::stillClock
                                  : bench::Scene::fullMotion};
    } else if (std::strcmp(argv[i], "--no-ffmpeg") == 0) {
      withFfmpeg = false;
    } else if (std::strcmp(argv[i], "--threads-only") == 0) {
      threadsOnly = true;
    } else if (std::strcmp(argv[i], "--encode-rounds") == 0 && i + 1 < argc) {
      encodeRounds = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--frames N] [--max-width W] [--scene full|video|clock] "
                   "[--no-ffmpeg] [--threads-only] [--encode-rounds R]\n",
                   argv[0]);
      return 2;
    }
  }
  auto compareAll = [&] {
    bool same = true;
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
      if (widthGiven && std::find(widths.begin(), widths.end(), w) == widths.end()) continue;
      same = compareThreads(w, h, frames, encodeRounds) && same;
    }
    return same;
  };
  if (threadsOnly) return compareAll() ? 0 : 1;
  auto xvfb = vorlane::test::Xvfb::start(kScreenWidth, kScreenHeight);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::printf("screen pipeline on a %dx%d Xvfb: fps %d, quality %.2f\n", kScreenWidth,
              kScreenHeight, kFps, kQuality);
  bool ok = true;
  for (const bench::Scene scene : scenes) {
    std::fflush(stdout);
    // Forked before any thread of this process exists: every measurement's threads end with it.
    const pid_t animator = fork();
    if (animator == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      bench::animate(xvfb->display(), scene, kScreenWidth, kScreenHeight);
      _exit(1);
    }
    std::this_thread::sleep_for(1s);  // its pictures are made and uploaded
    std::printf("%s\n", bench::sceneName(scene));
    const bool moving = scene != bench::Scene::stillClock;
    for (int maxWidth : widths) {
      // ffmpeg cannot enlarge less than we do; compare it where both make the same frames.
      auto run = measurePipeline(xvfb->display(), maxWidth, frames,
                                 withFfmpeg && moving && maxWidth <= kScreenWidth);
      ok = run.has_value() && ok;
      if (run && moving && run->kept.shape.encodedWidth > 0) {
        auto before = measurePipeline(xvfb->display(), maxWidth, frames, false, 1, true);
        ok = before.has_value() && ok;
        if (before) {
          std::printf(
              " scaled in the encoder / box-scaled before it: CPU per frame %.3f / %.3f ms = "
              "%.3fx, latency p50 %.2f / %.2f ms\n",
              run->cpuPerFrame * 1e3, before->cpuPerFrame * 1e3,
              run->cpuPerFrame / before->cpuPerFrame, run->latencyP50 * 1e3,
              before->latencyP50 * 1e3);
        }
      }
      if (run && moving && maxWidth == kScreenWidth) {
        measureFilters(bench::sceneName(scene), run->kept);
        measureConversions(run->kept);
      }
    }
    kill(animator, SIGKILL);
    waitpid(animator, nullptr, 0);
  }
  xvfb.reset();
  ok = compareAll() && ok;
  return ok ? 0 : 1;
}
