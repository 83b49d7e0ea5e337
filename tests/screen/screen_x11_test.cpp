// The streamer on a real X server: a private Xvfb, drawn on by the test's own X client.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/linux/jpeg/jpeg_encoder_rows.hpp"
#include "platform/linux/x11/x11_capture_service.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "screen/screen_streamer.hpp"
#include "server_queue_thread.hpp"
#include "xvfb.hpp"

#if defined(__SANITIZE_THREAD__)
// When an IO error handler returns, libX11 releases the display lock inside _XIOError and the
// interrupted call releases it once more on its way out. The connection is never used again.
extern "C" const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\n";
}
#endif

namespace vorlane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ServerQueue = test::ServerQueueThread;

// What the streamer reported, as it arrived.
class Received {
 public:
  struct Frame {
    Clock::time_point at;
    Bytes jpeg;
  };

  void attach(ScreenStreamer& streamer) {
    streamer.onFrame = [this](Bytes jpeg) {
      add([&] { frames_.push_back({Clock::now(), jpeg}); });
    };
    streamer.onError = [this](std::string message) { add([&] { errors_.push_back(message); }); };
    streamer.onSize = [this](std::int64_t width, std::int64_t height) {
      add([&] { sizes_.emplace_back(width, height); });
    };
  }

  std::size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes() {
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  // The frame with this index once it has arrived.
  std::optional<Bytes> waitForFrame(std::size_t index, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return frames_.size() > index; })) return {};
    return frames_[index].jpeg;
  }
  std::optional<std::string> waitForError(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !errors_.empty(); })) return {};
    return errors_.front();
  }

 private:
  template <typename Change>
  void add(Change change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::vector<std::string> errors_;
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes_;
};

// A streamer on `display`, made, driven and released on the server queue.
class Streaming {
 public:
  Streaming(ServerQueue& queue, Received& received, const std::string& display,
            std::unique_ptr<JpegEncoder> encoder = std::make_unique<platform::RowJpegEncoder>())
      : queue_(queue) {
    streamer_ = queue_.call([&] {
      auto streamer = std::make_shared<ScreenStreamer>(
          queue_.context, std::make_unique<platform::X11CaptureService>(display),
          std::move(encoder));
      received.attach(*streamer);
      return streamer;
    });
  }
  ~Streaming() {
    queue_.call([this] { streamer_.reset(); });
  }
  void start(std::int64_t fps, std::int64_t maxWidth, double quality) {
    queue_.call([&] { streamer_->start(fps, maxWidth, quality); });
  }
  void stop() {
    queue_.call([&] { streamer_->stop(); });
  }

 private:
  ServerQueue& queue_;
  std::shared_ptr<ScreenStreamer> streamer_;
};

// The test's X client, drawing into a window that covers the screen, as applications do.
class Painter {
 public:
  explicit Painter(const std::string& display)
      : connection_(platform::X11Connection::open(display)), display_(connection_->display()) {
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask;
    window_ =
        XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(DisplayWidth(display_, screen)),
                      static_cast<unsigned>(DisplayHeight(display_, screen)), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapRaised(display_, window_);
    // Drawing only sticks once the window is viewable.
    XEvent event;
    do XWindowEvent(display_, window_, StructureNotifyMask, &event);
    while (event.type != MapNotify);
  }
  ~Painter() {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }

  void fill(int x, int y, int width, int height, unsigned long rgb) {
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XSync(display_, False);
  }
  void movePointer(int x, int y) {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

 private:
  std::unique_ptr<platform::X11Connection> connection_;
  Display* display_;
  Window window_ = None;
  GC gc_ = nullptr;
};

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

std::optional<Decoded> decode(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  Decoded image;
  int subsampling = 0, colourspace = 0;
  std::optional<Decoded> result;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &image.width, &image.height,
                          &subsampling, &colourspace) == 0) {
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), image.rgb.data(), image.width, 0,
                      image.height, TJPF_RGB, 0) == 0) {
      result = std::move(image);
    }
  }
  tjDestroy(handle);
  return result;
}

std::array<int, 3> channels(unsigned long rgb) {
  return {static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
          static_cast<int>(rgb & 0xff)};
}

int distance(std::array<int, 3> a, std::array<int, 3> b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Where the decoded frame differs from a plain background, as left, top, right, bottom.
std::optional<std::array<int, 4>> differingArea(const Decoded& image, unsigned long background) {
  std::optional<std::array<int, 4>> box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (distance(image.at(x, y), channels(background)) < 150) continue;
      if (!box) box = std::array<int, 4>{x, y, x, y};
      auto& b = *box;
      b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    }
  }
  return box;
}

constexpr unsigned long kRed = 0xd02020;
constexpr unsigned long kBlue = 0x2040c0;
constexpr unsigned long kGreen = 0x20b040;

TEST(ScreenX11, FramesAreJpegsOfTheConfiguredSizeShowingTheScreen) {
  VORLANE_START_XVFB(xvfb, 1920, 1080);
  Painter painter(xvfb->display());
  painter.fill(0, 0, 960, 1080, kRed);
  painter.fill(960, 0, 960, 1080, kBlue);
  painter.fill(400, 300, 200, 100, kGreen);
  painter.movePointer(1800, 100);  // keep the cursor off the samples
  ServerQueue queue;
  Received received;
  Streaming streaming(queue, received, xvfb->display());
  streaming.start(10, 1280, 0.8);

  auto jpeg = received.waitForFrame(0);
  ASSERT_TRUE(jpeg);
  auto image = decode(*jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 720);
  // Points of the screen, scaled by 2/3.
  struct Sample {
    int x, y;
    unsigned long rgb;
  };
  for (const Sample& s : {Sample{100, 600, kRed}, Sample{1000, 100, kBlue},
                          Sample{1270, 710, kBlue}, Sample{333, 233, kGreen}}) {
    EXPECT_LE(distance(image->at(s.x, s.y), channels(s.rgb)), 30) << s.x << "," << s.y;
  }
  EXPECT_EQ(received.sizes(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1920, 1080}}));
  EXPECT_TRUE(received.errors().empty());
}

// The row encoder, counting the frames it made from only some of their rows.
class CountingEncoder final : public JpegEncoder {
 public:
  explicit CountingEncoder(std::atomic<int>& partial) : partial_(partial) {}
  std::optional<Bytes> encode(const FrameImage& frame, double quality) override {
    auto jpeg = inner_.encode(frame, quality);
    if (inner_.rowsEncodedLastFrame() < (frame.height + 15) / 16) ++partial_;
    return jpeg;
  }

 private:
  platform::RowJpegEncoder inner_;
  std::atomic<int>& partial_;
};

// The last frame once the screen has been still for a while.
std::optional<Bytes> settledFrame(Received& received) {
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    const std::size_t count = received.frameCount();
    std::this_thread::sleep_for(400ms);
    if (count > 0 && received.frameCount() == count) return received.frames().back().jpeg;
  }
  return std::nullopt;
}

TEST(ScreenX11, FramesMadeOfChangedRowsShowWhatAWholeFrameShows) {
  VORLANE_START_XVFB(xvfb, 960, 540);
  Painter painter(xvfb->display());
  std::mt19937 random(42);
  auto paintSome = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int w = 1 + static_cast<int>(random() % 300), h = 1 + static_cast<int>(random() % 80);
      painter.fill(static_cast<int>(random() % (960 - w)), static_cast<int>(random() % (540 - h)),
                   w, h, random() & 0xffffff);
    }
  };
  paintSome(40);
  // Scaled by 2/3 as 1920 to 1280 is, and unscaled.
  for (const int maxWidth : {640, 960}) {
    SCOPED_TRACE(testing::Message() << "max width " << maxWidth);
    ServerQueue queue;
    Received received;
    std::atomic<int> partial{0};
    std::optional<Bytes> spliced;
    {
      Streaming streaming(queue, received, xvfb->display(),
                          std::make_unique<CountingEncoder>(partial));
      streaming.start(30, maxWidth, 0.5);
      ASSERT_TRUE(received.waitForFrame(0));
      for (int round = 0; round < 20; ++round) {
        paintSome(1 + static_cast<int>(random() % 3));
        painter.movePointer(static_cast<int>(random() % 960), static_cast<int>(random() % 540));
        std::this_thread::sleep_for(40ms);
      }
      // Settled while the stream still runs: on a loaded machine the last paint's frame may
      // still be on its way when the loop ends, and a stopped stream would never send it.
      spliced = settledFrame(received);
    }
    ASSERT_TRUE(spliced);
    EXPECT_GT(partial.load(), 5) << "frames should be made of their changed rows";

    Received fresh;
    Streaming whole(queue, fresh, xvfb->display());
    whole.start(30, maxWidth, 0.5);
    auto reference = fresh.waitForFrame(0);
    ASSERT_TRUE(reference);
    auto a = decode(*spliced), b = decode(*reference);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a->rgb.size(); ++i) differing += a->rgb[i] != b->rgb[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(ScreenX11, CursorIsDrawnWhereThePointerIs) {
  VORLANE_START_XVFB(xvfb, 1440, 900);
  Painter painter(xvfb->display());
  painter.fill(0, 0, 1440, 900, kBlue);
  painter.movePointer(300, 200);
  ServerQueue queue;
  Received received;
  Streaming streaming(queue, received, xvfb->display());
  streaming.start(10, 1440, 0.9);  // frames keep the screen's pixels

  struct Step {
    int x, y;
  };
  std::size_t index = 0;
  for (const Step& pointer : {Step{300, 200}, Step{1000, 600}, Step{1439, 899}}) {
    SCOPED_TRACE(testing::Message() << pointer.x << "," << pointer.y);
    painter.movePointer(pointer.x, pointer.y);
    // A move alone, with nothing redrawn, makes a new frame; earlier ones may still be queued.
    auto covers = [&](const std::optional<std::array<int, 4>>& b) {
      return b && (*b)[0] <= pointer.x && pointer.x <= (*b)[2] && (*b)[1] <= pointer.y &&
             pointer.y <= (*b)[3];
    };
    std::optional<Decoded> image;
    while (!image || !covers(differingArea(*image, kBlue))) {
      auto jpeg = received.waitForFrame(index++);
      ASSERT_TRUE(jpeg) << "no frame with the cursor at the pointer";
      image = decode(*jpeg);
      ASSERT_TRUE(image);
    }
    auto box = differingArea(*image, kBlue);
    ASSERT_TRUE(box);
    // The cursor is 16 pixels square around its hot spot; allow JPEG's blur around it.
    EXPECT_GE((*box)[0], pointer.x - 12);
    EXPECT_GE((*box)[1], pointer.y - 12);
    EXPECT_LE((*box)[2], pointer.x + 12);
    EXPECT_LE((*box)[3], pointer.y + 12);
  }
}

TEST(ScreenX11, FramesArePacedStopWhenStillResumeOnDrawingAndEndWithStop) {
  VORLANE_START_XVFB(xvfb, 640, 480);
  Painter painter(xvfb->display());
  painter.fill(0, 0, 640, 480, kBlue);
  ServerQueue queue;
  Received received;
  Streaming streaming(queue, received, xvfb->display());
  constexpr int kFps = 10;
  streaming.start(kFps, 640, 0.5);
  ASSERT_TRUE(received.waitForFrame(0));

  // Two seconds of a screen that changes every 5 ms.
  const auto began = Clock::now();
  for (int i = 0; Clock::now() - began < 2s; ++i) {
    painter.fill(i % 600, 0, 40, 40, i % 2 ? kRed : kGreen);
    std::this_thread::sleep_for(5ms);
  }
  const auto frames = received.frames();
  std::size_t busiestSecond = 0, duringDrawing = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].at >= began) ++duringDrawing;
    std::size_t inSecond = 0;
    for (std::size_t j = i; j < frames.size() && frames[j].at - frames[i].at < 1s; ++j) ++inSecond;
    busiestSecond = std::max(busiestSecond, inSecond);
  }
  // One more than the rate allows for delivery jitter around a window's edge.
  EXPECT_LE(busiestSecond, std::size_t{kFps + 1});
  EXPECT_LE(duringDrawing, std::size_t{2 * kFps + 1});
  EXPECT_GE(duringDrawing, std::size_t{kFps / 2}) << "frames should keep coming while drawing";

  std::this_thread::sleep_for(400ms);
  const std::size_t settled = received.frameCount();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(received.frameCount(), settled) << "a still screen sends nothing";

  painter.fill(100, 100, 50, 50, kRed);
  auto resumed = received.waitForFrame(settled);
  ASSERT_TRUE(resumed);
  auto image = decode(*resumed);
  ASSERT_TRUE(image);
  EXPECT_LE(distance(image->at(125, 125), channels(kRed)), 30);

  streaming.stop();
  std::this_thread::sleep_for(200ms);
  const std::size_t stopped = received.frameCount();
  for (int i = 0; i < 50; ++i) {
    painter.fill(i * 10, 200, 10, 10, kGreen);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(received.frameCount(), stopped);
  EXPECT_TRUE(received.errors().empty());
}

// Runs `xrandr` on `display` with `arguments`; true when it succeeded.
bool xrandr(const std::string& display, const std::string& arguments) {
  const std::string command = "DISPLAY=" + display + " xrandr " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(ScreenX11, FramesFollowTheScreenWhenItChangesSize) {
  VORLANE_START_X_SERVER(server, startResizable, xvncInstalled, "Xvnc (tigervnc-standalone-server)",
                         1024, 768);
  Painter painter(server->display());
  painter.fill(0, 0, 1024, 768, kBlue);
  painter.movePointer(5, 5);
  ServerQueue queue;
  Received received;
  Streaming streaming(queue, received, server->display());
  streaming.start(10, 640, 0.8);
  ASSERT_TRUE(received.waitForFrame(0));

  struct Step {
    int width, height;  // the screen's new size
    int frameWidth, frameHeight;
  };
  std::size_t index = 0;
  std::size_t sizes = 1;
  for (const Step& step : {Step{1280, 720, 640, 360}, Step{800, 600, 640, 480}}) {
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
    ASSERT_TRUE(xrandr(server->display(),
                       "-s " + std::to_string(step.width) + "x" + std::to_string(step.height)));
    for (auto deadline = Clock::now() + 5s;
         received.sizes().size() <= sizes && Clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(received.sizes().size(), sizes + 1);
    EXPECT_EQ(received.sizes().back(),
              (std::pair<std::int64_t, std::int64_t>(step.width, step.height)));
    ++sizes;
    // Drawn after the change, near the new bottom right corner the painter's window covers.
    const int x = std::min(step.width, 1024) - 100, y = step.height - 100;
    painter.fill(x, y, 80, 80, kRed);
    std::optional<Decoded> image;
    for (;;) {
      auto jpeg = received.waitForFrame(index++);
      ASSERT_TRUE(jpeg) << "no frame of the new size showing the drawing";
      image = decode(*jpeg);
      ASSERT_TRUE(image);
      const double scale = static_cast<double>(step.frameWidth) / step.width;
      if (image->width == step.frameWidth && image->height == step.frameHeight &&
          distance(
              image->at(static_cast<int>((x + 40) * scale), static_cast<int>((y + 40) * scale)),
              channels(kRed)) <= 40) {
        break;
      }
    }
  }
  EXPECT_TRUE(received.errors().empty());
}

TEST(ScreenX11, LosingTheXServerStopsCaptureButNotTheProcess) {
  // Its number must stay free once it is gone, or the restart below may find another test's
  // server there.
  VORLANE_START_X_SERVER(xvfb, startOnUnsharedNumber, xvfbInstalled, "Xvfb", 800, 600);
  const std::string display = xvfb->display();
  ServerQueue queue;
  Received received;
  Streaming streaming(queue, received, display);
  streaming.start(30, 800, 0.5);
  ASSERT_TRUE(received.waitForFrame(0));

  xvfb->kill();
  auto error = received.waitForError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("Screen capture stopped: ", 0), 0u) << *error;
  EXPECT_GT(error->size(), std::string("Screen capture stopped: ").size());

  // Still here, and a new start finds no display.
  streaming.start(30, 800, 0.5);
  for (auto deadline = Clock::now() + 5s;
       received.errors().size() < 2 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(received.errors().size(), 2u);
  EXPECT_EQ(received.errors()[1], "Screen capture failed: No display found");
}

TEST(ScreenX11, WithoutDisplayVariableNoDisplayIsFound) {
  unsetenv("DISPLAY");  // before any thread of this test starts
  ServerQueue queue;
  Received received;
  auto streamer = queue.call([&] {
    auto s = std::make_shared<ScreenStreamer>(queue.context,
                                              std::make_unique<platform::X11CaptureService>(),
                                              std::make_unique<platform::RowJpegEncoder>());
    received.attach(*s);
    s->start(10, 1280, 0.5);
    return s;
  });
  auto error = received.waitForError();
  queue.call([&] { streamer.reset(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Screen capture failed: No display found");
}

}  // namespace
}  // namespace vorlane
