// The screen pipeline on Wayland (headless sway, wlroots screen copy; headless mutter, PipeWire,
// where built) beside the same pipeline on X11 (Xvfb, XShm), in one run and with the same moving
// picture: sustained frames/s at fps 30 and CPU per frame against bare tjCompress2 of the same
// frames, at 1920 and 1280 wide.
//
//   wayland_screen_bench [--frames N]
//
// CPU time is this process's (capture thread and server queue); the display servers and the
// processes that animate them are apart and counted for neither side.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.hpp"
#include "gnome_bench_desktop.hpp"
#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"
#include "platform/linux/jpeg/jpeg_scale_two_thirds.hpp"
#include "platform/linux/wayland/wayland_capture_service.hpp"
#include "platform/linux/x11/x11_capture_service.hpp"
#include "screen/screen_streamer.hpp"
#include "server_queue_thread.hpp"
#include "sway.hpp"
#include "wayland_window.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace vorlane;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr double kQuality = 0.5;
constexpr std::size_t kKept = 30;

// The picture the Wayland test client paints, shifted by `shift`, as BGRX rows.
void paintPattern(std::vector<std::uint32_t>& pixels, int shift) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int u = x + shift;
      std::uint32_t r = (u * 255 / (kWidth + 1)) & 0xff, g = (y * 255 / (kHeight + 1)) & 0xff;
      std::uint32_t b = ((u / 160 + y / 120) % 2) ? 0xc0 : 0x30;
      if ((y % 24) < 14 && ((u * 7 + y * 3) % 11) < 5) r = g = b = 0x10;
      pixels[static_cast<std::size_t>(y) * kWidth + x] = r << 16 | g << 8 | b;
    }
  }
}

// A child process that keeps the X screen moving, so its cost is not counted as ours.
pid_t animateX11(const std::string& display) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) _exit(1);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  XImage* image = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
  for (int shift = 0;; shift = (shift + 7) % kWidth) {
    paintPattern(pixels, shift);
    XPutImage(d, w, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / (2 * kFps)));
  }
}

// Frames kept for the bare reference; outlives the streamer that fills it.
struct KeptFrames {
  std::mutex mutex;
  bool keep = false;
  std::vector<std::vector<std::uint8_t>> kept;
  FrameImage shape;
};

// Wraps the real encoder, keeping a few frames once asked to.
class KeepingEncoder final : public JpegEncoder {
 public:
  explicit KeepingEncoder(KeptFrames& frames) : frames_(frames) {}
  std::optional<Bytes> encode(const FrameImage& frame, double quality) override {
    {
      std::lock_guard lock(frames_.mutex);
      if (frames_.keep && frames_.kept.size() < kKept) {
        std::vector<std::uint8_t> copy(static_cast<std::size_t>(frame.stride * frame.height));
        std::memcpy(copy.data(), frame.pixels, copy.size());
        frames_.kept.push_back(std::move(copy));
        frames_.shape = frame;
      }
    }
    return inner_.encode(frame, quality);
  }

 private:
  KeptFrames& frames_;
  platform::RowJpegEncoder inner_;
};

double bareCompress(const KeptFrames& kept, int rounds) {
  // Frames the encoder scales itself are compared with compressing them scaled beforehand.
  const bool scaled = kept.shape.encodedWidth > 0;
  const int width = static_cast<int>(scaled ? kept.shape.encodedWidth : kept.shape.width);
  const int height = static_cast<int>(scaled ? kept.shape.encodedHeight : kept.shape.height);
  KeptFrames prescaled;
  if (scaled) {
    prescaled.shape = FrameImage{nullptr, width, height, std::int64_t{width} * 4};
    for (const auto& copy : kept.kept) {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
      platform::scaleTwoThirds(copy.data(), kept.shape.stride, width, height, out.data(),
                               std::int64_t{width} * 4);
      prescaled.kept.push_back(std::move(out));
    }
  }
  const KeptFrames& frames = scaled ? prescaled : kept;
  tjhandle handle = tjInitCompress();
  std::vector<unsigned char> out(tjBufSize(width, height, TJSAMP_420));
  const double before = test::threadCpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    tjCompress2(handle, frames.kept[static_cast<std::size_t>(i) % frames.kept.size()].data(), width,
                static_cast<int>(frames.shape.stride), height, TJPF_BGRX, &buffer, &size,
                TJSAMP_420, static_cast<int>(kQuality * 100 + 0.5), TJFLAG_NOREALLOC);
  }
  const double spent = test::threadCpuSeconds() - before;
  tjDestroy(handle);
  return spent / rounds;
}

bool measure(const char* backend, std::unique_ptr<CaptureService> capture, int maxWidth,
             int frames) {
  test::ServerQueueThread queue;
  KeptFrames keptFrames;
  auto* encoder = &keptFrames;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;
  std::string error;
  std::shared_ptr<ScreenStreamer> streamer;
  queue.call([&] {
    streamer = std::make_shared<ScreenStreamer>(queue.context, std::move(capture),
                                                std::make_unique<KeepingEncoder>(keptFrames));
    streamer->onFrame = [&](Bytes) {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
    streamer->onError = [&](std::string message) {
      std::lock_guard lock(mutex);
      error = message;
      changed.notify_all();
    };
    streamer->start(kFps, maxWidth, kQuality);
  });
  auto waitFor = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s + 1s * n / kFps, [&] {
      return count >= n || !error.empty();
    }) && error.empty();
  };
  bool ok = waitFor(kFps);  // warm up for a second
  std::size_t start = 0;
  {
    std::lock_guard lock(mutex);
    start = count;
  }
  const double cpuBefore = test::cpuSeconds();
  const auto began = Clock::now();
  ok = ok && waitFor(start + static_cast<std::size_t>(frames));
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double cpu = test::cpuSeconds() - cpuBefore;
  {
    std::lock_guard lock(encoder->mutex);
    encoder->keep = true;
  }
  ok = ok && waitFor(start + static_cast<std::size_t>(frames) + kKept + 2);
  queue.call([&] {
    streamer->stop();
    streamer.reset();
  });
  if (!ok) {
    std::printf("%-8s %5d  did not stream: %s\n", backend, maxWidth, error.c_str());
    return false;
  }
  const double perFrame = cpu / frames;
  std::lock_guard lock(encoder->mutex);
  const double bare = bareCompress(*encoder, 150);
  const bool scaled = encoder->shape.encodedWidth > 0;  // by the encoder
  std::printf("%-8s %5d  %4lldx%-4lld %7.2f %10.2f ms %12.2f ms %8.2fx\n", backend, maxWidth,
              static_cast<long long>(scaled ? encoder->shape.encodedWidth : encoder->shape.width),
              static_cast<long long>(scaled ? encoder->shape.encodedHeight : encoder->shape.height),
              frames / wall, perFrame * 1e3, bare * 1e3, perFrame / bare);
  std::fflush(stdout);
  return true;
}

// A still screen: the CPU a streamer costs each second once nothing moves, and the frames it
// sends meanwhile (none, where the capture sees that nothing changed).
bool measureIdle(const char* backend, std::unique_ptr<CaptureService> capture) {
  test::ServerQueueThread queue;
  KeptFrames keptFrames;
  std::atomic<long> count{0};
  std::shared_ptr<ScreenStreamer> streamer;
  queue.call([&] {
    streamer = std::make_shared<ScreenStreamer>(queue.context, std::move(capture),
                                                std::make_unique<KeepingEncoder>(keptFrames));
    streamer->onFrame = [&](Bytes) { ++count; };
    streamer->start(kFps, 1280, kQuality);
  });
  std::this_thread::sleep_for(2s);  // the first frames of the start
  const long before = count;
  const double cpuBefore = test::cpuSeconds();
  std::this_thread::sleep_for(3s);
  const double cpu = test::cpuSeconds() - cpuBefore;
  const long sent = count - before;
  queue.call([&] {
    streamer->stop();
    streamer.reset();
  });
  std::printf("%-8s idle  %7.2f ms CPU/s  %ld frames in 3 s\n", backend, cpu / 3 * 1e3, sent);
  return sent == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int frames = 300;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--frames") frames = std::max(30, std::atoi(argv[i + 1]));

  auto xvfb = test::Xvfb::start(kWidth, kHeight);
  std::string why;
  auto sway = test::Sway::start(kWidth, kHeight, why);
  if (!xvfb || !sway) {
    std::fprintf(stderr, "needs Xvfb and sway: %s\n", why.c_str());
    return 1;
  }
  const pid_t xPainter = animateX11(xvfb->display());
  auto window = test::WaylandWindow::open(sway->socket(), 0x000000);
  if (!window) {
    std::fprintf(stderr, "the Wayland test window did not show\n");
    return 1;
  }
  std::atomic<bool> painting{true};
  std::atomic<long> paints{0};
  std::thread wlPainter([&] {
    for (int shift = 0; painting; shift = (shift + 7) % kWidth) {
      window->paintPattern(shift);
      ++paints;
    }
  });
  {
    // How fast the compositor takes new pictures: the most frames its screen can offer.
    const long before = paints;
    std::this_thread::sleep_for(2s);
    std::printf("sway shows %.1f new pictures a second without capture\n", (paints - before) / 2.0);
  }
  // mutter first: it names its own bus and runtime folder for this process.
  auto gnome = bench::startGnomeBenchDesktop(why);
  if (gnome)
    std::printf("mutter shows %.1f new pictures a second without capture\n",
                gnome->picturesPerSecond());
  else
    std::printf("no GNOME row: %s\n", why.c_str());
  std::printf("fps %d, quality %.2f, %d frames per row, a moving 1920x1080 picture\n", kFps,
              kQuality, frames);
  std::printf("backend  width  frames      fps/s  CPU/frame   bare tjCompress2   ratio\n");
  setenv("WAYLAND_DISPLAY", sway->socket().c_str(), 1);
  bool ok = true;
  for (int width : {1920, 1280}) {
    ok &= measure("X11", std::make_unique<platform::X11CaptureService>(xvfb->display()), width,
                  frames);
    ok &= measure("Wayland", std::make_unique<platform::WaylandCaptureService>(), width, frames);
    if (gnome) ok &= measure("GNOME", gnome->capture(), width, frames);
  }
  painting = false;
  wlPainter.join();
  kill(xPainter, SIGKILL);
  waitpid(xPainter, nullptr, 0);
  if (gnome) gnome->stopPainting();
  std::printf("still screens, 1280 wide:\n");
  ok &= measureIdle("X11", std::make_unique<platform::X11CaptureService>(xvfb->display()));
  ok &= measureIdle("Wayland", std::make_unique<platform::WaylandCaptureService>());
  if (gnome) ok &= measureIdle("GNOME", gnome->capture());
  gnome.reset();
  return ok ? 0 : 1;
}
