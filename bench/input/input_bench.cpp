// Pointer moves through InputInjector to a private Xvfb.
//
//   input_bench [moves]
//
// For absolute moves (moveTo), relative moves (move, which reads the pointer back first) and,
// as the reference, bare XTestFakeMotionEvent + XFlush on a connection of its own: moves per
// second while posting, and the time from the last post until another client sees the pointer
// at the last position.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "input/input_injector.hpp"
#include "platform/linux/x11/x11_event_service.hpp"
#include "xvfb.hpp"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int width = 1440, height = 900;

struct Result {
  double movesPerSecond;
  double settleMicros;
};

// `post(i)` posts move i; `target(i)` is where it puts the pointer.
Result run(Display* probe, int moves, const std::function<void(int)>& post,
           const std::function<std::pair<int, int>(int)>& target) {
  auto start = Clock::now();
  for (int i = 0; i < moves; ++i) post(i);
  auto posted = Clock::now();
  std::pair<int, int> last = target(moves - 1);
  for (;;) {
    Window root, child;
    int x, y, wx, wy;
    unsigned int mask;
    XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &x, &y, &wx, &wy, &mask);
    if (x == last.first && y == last.second) break;
    if (Clock::now() - posted > std::chrono::seconds(10)) {
      std::fprintf(stderr, "pointer never reached (%d, %d)\n", last.first, last.second);
      std::exit(1);
    }
  }
  auto seen = Clock::now();
  double postSeconds = std::chrono::duration<double>(posted - start).count();
  return {moves / postSeconds, std::chrono::duration<double, std::micro>(seen - posted).count()};
}

// Positions that change on both axes every move and never repeat the previous one.
std::pair<int, int> spot(int i) {
  return {100 + (i * 7) % 1200, 100 + (i * 13) % 700};
}

}  // namespace

int main(int argc, char** argv) {
  int moves = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (moves < 2) moves = 2;
  auto xvfb = vorlane::test::Xvfb::start(width, height);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb is not available\n");
    return 1;
  }
  XInitThreads();
  Display* probe = XOpenDisplay(xvfb->display().c_str());
  Display* bare = XOpenDisplay(xvfb->display().c_str());
  auto service = vorlane::platform::X11EventService::open(xvfb->display());
  if (probe == nullptr || bare == nullptr || !service) {
    std::fprintf(stderr, "cannot open %s\n", xvfb->display().c_str());
    return 1;
  }
  vorlane::InputInjector injector(service);

  Result reference = run(
      probe, moves,
      [&](int i) {
        auto [x, y] = spot(i);
        XTestFakeMotionEvent(bare, DefaultScreen(bare), x, y, CurrentTime);
        XFlush(bare);
      },
      spot);
  Result absolute = run(
      probe, moves,
      [&](int i) {
        auto [x, y] = spot(i);
        injector.moveTo(double(x) / width, double(y) / height);
      },
      spot);
  injector.moveTo(double(spot(0).first) / width, double(spot(0).second) / height);
  Result relative = run(
      probe, moves,
      [&](int i) {
        auto [x0, y0] = spot(i);
        auto [x1, y1] = spot(i + 1);
        injector.move(x1 - x0, y1 - y0);
      },
      [](int i) { return spot(i + 1); });

  std::printf("%d pointer moves to Xvfb %dx%d\n", moves, width, height);
  std::printf("%-28s %12s %10s %18s\n", "", "moves/s", "vs bare", "last seen after");
  auto line = [&](const char* name, const Result& r) {
    std::printf("%-28s %12.0f %9.2fx %15.0f us\n", name, r.movesPerSecond,
                r.movesPerSecond / reference.movesPerSecond, r.settleMicros);
  };
  line("bare XTest + XFlush", reference);
  line("InputInjector::moveTo", absolute);
  line("InputInjector::move", relative);
  XCloseDisplay(bare);
  XCloseDisplay(probe);
  return 0;
}
