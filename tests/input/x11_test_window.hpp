#pragma once

// A full-screen window on its own connection that records the input it receives. Events are
// read on a thread of its own as they arrive, the way a responsive application reads them, and
// key events are looked up against the keymap of that moment, as the server has it.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlane::test {

struct ReceivedEvent {
  int type = 0;              // KeyPress, ButtonRelease, MotionNotify, ...
  KeySym keysym = NoSymbol;  // keys: as looked up with the event's state
  unsigned int state = 0;    // modifier and button masks
  unsigned int button = 0;
  int x = 0, y = 0;
};

class X11TestWindow {
 public:
  // No value when the display cannot be opened.
  static std::unique_ptr<X11TestWindow> open(const std::string& display);
  ~X11TestWindow();

  // Waits until `done` holds for the events so far (or the timeout passes); returns them.
  std::vector<ReceivedEvent> waitFor(
      const std::function<bool(const std::vector<ReceivedEvent>&)>& done,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // Waits until `count` events of `type` have come.
  std::vector<ReceivedEvent> waitForCount(int type, std::size_t count);
  void clear();

 private:
  X11TestWindow() = default;
  void readLoop();
  KeySym keysymOf(unsigned int keycode, unsigned int state);

  std::atomic<bool> lost_{false};
  Display* dpy_ = nullptr;
  Window window_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<ReceivedEvent> events_;
  std::thread reader_;
  // The reader's copy of the keymap, reread after every change.
  std::vector<KeySym> keymap_;
  int xkbEventBase_ = -1;
  int minKeycode_ = 8, maxKeycode_ = 255, perKeycode_ = 0;
};

// A plain Xlib connection whose loss sets `lost` instead of ending the test process.
Display* openSurvivingLoss(const std::string& display, std::atomic<bool>& lost);

// The whole core keymap of a display, for before-and-after comparisons.
std::vector<KeySym> keyboardMapping(Display* dpy);

}  // namespace vorlane::test
