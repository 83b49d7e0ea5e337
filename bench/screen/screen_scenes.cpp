#include "screen_scenes.hpp"

#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlane::bench {
namespace {

using Pixels = std::vector<std::uint32_t>;

struct Random {
  std::uint32_t seed = 12345;
  std::uint32_t operator()() { return seed = seed * 1664525u + 1013904223u; }
};

// Lines of glyph-like marks, 5x9 on a 7x18 grid, in `colour`.
void paintText(Pixels& pixels, int stride, int left, int top, int width, int height,
               std::uint32_t colour, Random& next) {
  for (int row = top + 4; row + 9 < top + height; row += 18) {
    for (int x0 = left + 4; x0 + 6 < left + width; x0 += 7) {
      if (next() % 5 == 0) continue;
      const std::uint32_t bits = next();
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 5; ++x) {
          if (bits >> ((y * 5 + x) % 32) & 1) pixels[(row + y) * stride + x0 + x] = colour;
        }
      }
    }
  }
}

// A desktop-like picture: gradients, coloured panels, lines of text.
void paintDesktop(Pixels& pixels, int width, int height) {
  Random next;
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
  paintText(pixels, width, 0, 0, width, height, 0x202020, next);
}

// Film-like frames: soft shapes of light and colour with grain, panned through.
void paintFilm(Pixels& pixels, int width, int height) {
  Random next;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x / 97.0, v = y / 61.0;
      const double r = 128 + 90 * std::sin(u) * std::cos(v * 0.7);
      const double g = 128 + 80 * std::sin(u * 0.6 + v);
      const double b = 128 + 100 * std::cos(u * 0.3 - v * 0.9);
      const int grain = static_cast<int>(next() % 17) - 8;
      auto c = [&](double value) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(value) + grain, 0, 255));
      };
      pixels[y * width + x] = c(r) << 16 | c(g) << 8 | c(b);
    }
  }
}

class Canvas {
 public:
  explicit Canvas(Display* display)
      : display_(display),
        screen_(DefaultScreen(display)),
        root_(RootWindow(display, screen_)),
        gc_(XCreateGC(display, root_, 0, nullptr)) {
    // Copies within the screen would otherwise queue expose events nobody reads.
    XSetGraphicsExposures(display, gc_, False);
  }
  ~Canvas() {
    for (Pixmap p : pixmaps_) XFreePixmap(display_, p);
    XFreeGC(display_, gc_);
  }

  Pixmap upload(Pixels& pixels, int width, int height) {
    const Pixmap pixmap = XCreatePixmap(display_, root_, width, height, 24);
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
    XPutImage(display_, pixmap, gc_, image, 0, 0, 0, 0, width, height);
    image->data = nullptr;
    XDestroyImage(image);
    pixmaps_.push_back(pixmap);
    return pixmap;
  }
  void put(Pixels& pixels, int width, int height, int toX, int toY) {
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
    XPutImage(display_, root_, gc_, image, 0, 0, toX, toY, width, height);
    image->data = nullptr;
    XDestroyImage(image);
  }
  void copy(Drawable from, int x, int y, int width, int height, int toX, int toY) {
    XCopyArea(display_, from, root_, gc_, x, y, width, height, toX, toY);
  }
  void fill(int x, int y, int width, int height, unsigned long rgb) {
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, root_, gc_, x, y, width, height);
  }
  Window root() const { return root_; }

 private:
  Display* display_;
  int screen_;
  Window root_;
  GC gc_;
  std::vector<Pixmap> pixmaps_;
};

// Seven-segment digits of hundredths of a second since start, 12 pixels wide each.
void drawClock(Canvas& canvas, long frame, int right, int top) {
  static constexpr std::uint8_t kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                                 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  const int digits = 8, width = digits * 14 + 8;
  const int left = right - width;
  canvas.fill(left, top, width, 26, 0x303840);
  long value = frame * 100 / 60;
  for (int i = digits - 1; i >= 0; --i, value /= 10) {
    const std::uint8_t s = kSegments[value % 10];
    const int x = left + 4 + i * 14, y = top + 3;
    const unsigned long on = 0xe0e8f0;
    if (s & 0x01) canvas.fill(x + 2, y, 8, 2, on);
    if (s & 0x02) canvas.fill(x + 10, y + 2, 2, 8, on);
    if (s & 0x04) canvas.fill(x + 10, y + 12, 2, 8, on);
    if (s & 0x08) canvas.fill(x + 2, y + 20, 8, 2, on);
    if (s & 0x10) canvas.fill(x, y + 12, 2, 8, on);
    if (s & 0x20) canvas.fill(x, y + 2, 2, 8, on);
    if (s & 0x40) canvas.fill(x + 2, y + 10, 8, 2, on);
  }
}

}  // namespace

const char* sceneName(Scene scene) {
  switch (scene) {
    case Scene::fullMotion:
      return "full motion (desktop scrolling sideways)";
    case Scene::videoBesideText:
      return "video beside a scrolling terminal";
    case Scene::stillClock:
      return "still desktop with a small clock";
  }
  return "";
}

bool animate(const std::string& displayName, Scene scene, int width, int height,
             const std::atomic<bool>* running) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  {
    Canvas canvas(display);
    Pixels desktop(static_cast<std::size_t>(2 * width) * height);
    paintDesktop(desktop, 2 * width, height);
    const Pixmap desktopPixmap = canvas.upload(desktop, 2 * width, height);
    desktop = {};
    // The video's picture, twice its size each way, and where it plays.
    const int videoWidth = width * 2 / 3, videoHeight = videoWidth * 9 / 16;
    const int videoTop = (height - videoHeight) / 2;
    Pixmap filmPixmap = None;
    if (scene == Scene::videoBesideText) {
      Pixels film(static_cast<std::size_t>(2 * videoWidth) * 2 * videoHeight);
      paintFilm(film, 2 * videoWidth, 2 * videoHeight);
      filmPixmap = canvas.upload(film, 2 * videoWidth, 2 * videoHeight);
    }
    // One new line of terminal text, drawn at the bottom as the terminal scrolls.
    const int terminalLeft = videoWidth + 8, terminalWidth = width - terminalLeft;
    Pixels line(static_cast<std::size_t>(terminalWidth) * 18, 0x101418);
    Random next;
    canvas.copy(desktopPixmap, 0, 0, width, height, 0, 0);
    if (scene == Scene::videoBesideText)
      canvas.fill(terminalLeft, 0, terminalWidth, height, 0x101418);
    XSync(display, False);

    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long frame = 0; running == nullptr || running->load(); ++frame) {
      switch (scene) {
        case Scene::fullMotion:
          canvas.copy(desktopPixmap, static_cast<int>((frame * 7) % width), 0, width, height, 0, 0);
          break;
        case Scene::videoBesideText: {
          // A slow pan through the film, as a camera moves.
          const double t = static_cast<double>(frame) / 60;
          const int x = static_cast<int>((0.5 + 0.5 * std::sin(t * 0.7)) * videoWidth);
          const int y = static_cast<int>((0.5 + 0.5 * std::cos(t * 0.5)) * videoHeight);
          canvas.copy(filmPixmap, x, y, videoWidth, videoHeight, 0, videoTop);
          if (frame % 2 == 0) {
            canvas.copy(canvas.root(), terminalLeft, 18, terminalWidth, height - 18, terminalLeft,
                        0);
            std::fill(line.begin(), line.end(), 0x101418);
            paintText(line, terminalWidth, 0, -4, terminalWidth, 18 + 4, 0xc0d0c0, next);
            canvas.put(line, terminalWidth, 18, terminalLeft, height - 18);
          }
          break;
        }
        case Scene::stillClock:
          drawClock(canvas, frame, width - 16, 4);
          break;
      }
      XSync(display, False);
      due.tv_nsec += 1'000'000'000 / 60;
      if (due.tv_nsec >= 1'000'000'000) {
        due.tv_nsec -= 1'000'000'000;
        ++due.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
  }
  XCloseDisplay(display);
  return true;
}

}  // namespace vorlane::bench
