// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_event_service.hpp"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <thread>

#include "input/input_injector.hpp"
#include "x11_test_window.hpp"
#include "xvfb.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;
using test::ReceivedEvent;

class X11Input : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = test::Xvfb::start(1440, 900);
    if (!xvfb_) {
      if (!test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
      FAIL() << "Xvfb did not start";
    }
    window_ = test::X11TestWindow::open(xvfb_->display());
    ASSERT_TRUE(window_);
    probe_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(probe_, nullptr);
    service_ = platform::X11EventService::open(xvfb_->display());
    ASSERT_TRUE(service_);
    injector_ = std::make_unique<InputInjector>(service_);
  }
  void TearDown() override {
    injector_.reset();
    service_.reset();
    window_.reset();
    if (probe_ != nullptr) XCloseDisplay(probe_);
  }

  // The pointer once it is at `expected` (the injector's connection may still be delivering),
  // else where it stays.
  std::pair<int, int> pointer(std::pair<int, int> expected) {
    std::pair<int, int> at;
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
      Window root, child;
      int wx, wy;
      unsigned int mask;
      XQueryPointer(probe_, DefaultRootWindow(probe_), &root, &child, &at.first, &at.second, &wx,
                    &wy, &mask);
      if (at == expected) break;
    }
    return at;
  }

  // Every event of the given types, once `count` of them came and a moment passed for extras.
  std::vector<ReceivedEvent> settle(std::initializer_list<int> types, std::size_t count) {
    auto pick = [&](const std::vector<ReceivedEvent>& all) {
      std::vector<ReceivedEvent> out;
      for (const auto& e : all) {
        if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
      }
      return out;
    };
    window_->waitFor([&](const auto& all) { return pick(all).size() >= count; });
    std::this_thread::sleep_for(50ms);
    return pick(window_->waitFor([](const auto&) { return true; }));
  }

  // Presses of keys other than modifiers.
  std::vector<ReceivedEvent> characterPresses(std::size_t count) {
    std::vector<ReceivedEvent> out;
    window_->waitFor([&](const auto& all) {
      return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](auto& e) {
               return e.type == KeyPress && !IsModifierKey(e.keysym);
             })) >= count;
    });
    for (const auto& e : settle({KeyPress}, 0)) {
      if (!IsModifierKey(e.keysym)) out.push_back(e);
    }
    return out;
  }

  std::vector<KeySym> pressedKeysyms(std::size_t count) {
    std::vector<KeySym> out;
    for (const auto& e : characterPresses(count)) out.push_back(e.keysym);
    return out;
  }

  // Puts the pointer at fractions of the screen and forgets the events that took it there.
  void startAt(double x, double y) {
    injector_->moveTo(x, y);
    int px = static_cast<int>(x * 1440), py = static_cast<int>(y * 900);
    window_->waitFor([&](const auto& all) {
      return !all.empty() && all.back().type == MotionNotify && all.back().x == px &&
             all.back().y == py;
    });
    window_->clear();
  }

  std::unique_ptr<test::Xvfb> xvfb_;
  std::unique_ptr<test::X11TestWindow> window_;
  Display* probe_ = nullptr;
  std::shared_ptr<platform::X11EventService> service_;
  std::unique_ptr<InputInjector> injector_;
};

TEST_F(X11Input, MovesPlaceThePointer) {
  injector_->moveTo(0.5, 0.5);
  EXPECT_EQ(pointer({720, 450}), std::make_pair(720, 450));
  injector_->moveTo(1, 1);
  EXPECT_EQ(pointer({1439, 899}), std::make_pair(1439, 899));
  injector_->move(50, 50);
  EXPECT_EQ(pointer({1439, 899}), std::make_pair(1439, 899));
  injector_->moveTo(0, 0);
  // Fractions of a pixel add up rather than being lost one move at a time.
  for (int i = 0; i < 10; ++i) injector_->move(0.5, 0.25);
  EXPECT_EQ(pointer({5, 2}), std::make_pair(5, 2));
}

TEST_F(X11Input, MainDisplayIsThePrimaryMonitor) {
  EXPECT_EQ(service_->mainDisplayBounds(), (InputRect{0, 0, 1440, 900}));
  std::string set = "DISPLAY=" + xvfb_->display() +
                    " xrandr --setmonitor '*right' 720/190x900/238+720+0 none"
                    " && DISPLAY=" +
                    xvfb_->display() + " xrandr --setmonitor left 720/190x900/238+0+0 none";
  if (std::system(set.c_str()) != 0) GTEST_SKIP() << "xrandr cannot set monitors here";
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(service_->mainDisplayBounds(), (InputRect{720, 0, 720, 900}));
  injector_->moveTo(0.5, 0.5);
  EXPECT_EQ(pointer({1080, 450}), std::make_pair(1080, 450));
  injector_->moveTo(0, 0);
  injector_->move(-5000, 0);
  EXPECT_EQ(pointer({0, 0}), std::make_pair(0, 0));
}

TEST_F(X11Input, PressMoveReleaseIsADrag) {
  startAt(0.25, 0.25);
  injector_->button(MouseButton::left, true);
  injector_->move(40, 0);
  injector_->button(MouseButton::left, false);
  auto events = settle({ButtonPress, ButtonRelease, MotionNotify}, 3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, ButtonPress);
  EXPECT_EQ(events[0].button, 1u);
  EXPECT_EQ(events[1].type, MotionNotify);
  EXPECT_TRUE(events[1].state & Button1Mask);
  EXPECT_EQ(events[1].x, 400);
  EXPECT_EQ(events[2].type, ButtonRelease);
  EXPECT_EQ(events[2].button, 1u);
}

TEST_F(X11Input, ClicksArriveAsPressReleasePairs) {
  startAt(0.5, 0.5);
  injector_->click(MouseButton::left, 2);
  injector_->click(MouseButton::right, 1);
  auto events = settle({ButtonPress, ButtonRelease}, 6);
  std::vector<std::pair<int, unsigned>> seen;
  for (const auto& e : events) seen.emplace_back(e.type, e.button);
  EXPECT_EQ(seen, (std::vector<std::pair<int, unsigned>>{{ButtonPress, 1},
                                                         {ButtonRelease, 1},
                                                         {ButtonPress, 1},
                                                         {ButtonRelease, 1},
                                                         {ButtonPress, 3},
                                                         {ButtonRelease, 3}}));
  EXPECT_EQ(events[0].x, 720);
  EXPECT_EQ(events[0].y, 450);
}

TEST_F(X11Input, ScrollPixelsBecomeWheelSteps) {
  startAt(0.5, 0.5);
  struct Step {
    double dx, dy;
    std::vector<unsigned> buttons;  // wheel presses expected from this call
  };
  // 50 pixels a step; what is left over carries into the next call on the same axis.
  const Step steps[] = {
      {0, 120, {4, 4}},                          // up, 20 left over
      {0, 30, {4}},                              // 50
      {0, -20, {}},                              // -20
      {0, -80, {5, 5}},                          // -100
      {75, 0, {6}},                              // left, 25 left over
      {-130, 0, {7, 7}},                         // -105: right twice, -5 left over
      {10, -49.5, {5}},                          // both axes at once; -50 vertical, 5 horizontal
      {0, 1e12, std::vector<unsigned>(100, 4)},  // capped, and nothing carried over
      {0, 49, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "scroll " << s.dx << ", " << s.dy);
    window_->clear();
    injector_->scroll(s.dx, s.dy);
    auto events = settle({ButtonPress}, s.buttons.size());
    std::vector<unsigned> buttons;
    for (const auto& e : events) buttons.push_back(e.button);
    EXPECT_EQ(buttons, s.buttons);
  }
}

TEST_F(X11Input, TextArrivesAsKeysyms) {
  injector_->type("Hi\n");
  auto events = characterPresses(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].keysym, static_cast<KeySym>(XK_H));
  EXPECT_TRUE(events[0].state & ShiftMask);
  EXPECT_EQ(events[1].keysym, static_cast<KeySym>(XK_i));
  EXPECT_FALSE(events[1].state & ShiftMask);
  EXPECT_EQ(events[2].keysym, static_cast<KeySym>(XK_Return));
  EXPECT_EQ(events[2].state, 0u);
  // No key is left down.
  EXPECT_EQ(settle({KeyRelease}, 4).size(), 4u);  // Shift, H, i, Return
}

TEST_F(X11Input, CharactersNoKeyHasArriveAndTheKeymapComesBack) {
  const std::vector<KeySym> before = test::keyboardMapping(probe_);
  // é, €, an emoji, a shifted symbol, and letters Shift would otherwise change.
  injector_->type("\u00e9\u20ac\U0001F600!\u00c9");
  EXPECT_EQ(pressedKeysyms(5),
            (std::vector<KeySym>{XK_eacute, 0x10020ac, 0x101f600, XK_exclam, XK_Eacute}));
  EXPECT_NE(test::keyboardMapping(probe_), before);
  injector_.reset();
  service_.reset();
  EXPECT_EQ(test::keyboardMapping(probe_), before);
}

TEST_F(X11Input, LentKeycodesAreGivenBackWhenIdle) {
  const std::vector<KeySym> before = test::keyboardMapping(probe_);
  injector_->type("\u00df");  // ß
  EXPECT_EQ(pressedKeysyms(1), (std::vector<KeySym>{XK_ssharp}));
  EXPECT_NE(test::keyboardMapping(probe_), before);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (test::keyboardMapping(probe_) != before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(test::keyboardMapping(probe_), before);
}

TEST_F(X11Input, MoreCharactersThanSpareKeycodesArriveInOrder) {
  // Greek and Cyrillic have no key on a US keymap; 56 letters outnumber the keycodes that can
  // be lent.
  std::string text;
  std::vector<KeySym> expected;
  for (char32_t c = 0x3b1; c <= 0x44f; ++c) {
    if (c == 0x3c2 || (c > 0x3c9 && c < 0x430)) continue;  // final sigma; between the two
    text += static_cast<char>(0xc0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3f));
    expected.push_back(0x1000000 | c);
  }
  text += "\u03b1";  // a character typed again reuses its keycode
  expected.push_back(0x10003b1);
  injector_->type(text);
  EXPECT_EQ(pressedKeysyms(expected.size()), expected);
}

TEST_F(X11Input, ModifiersPressTheirKeys) {
  struct Case {
    const char* name;
    std::function<void(InputInjector&)> act;
    KeySym keysym;
    unsigned int state;
  };
  const Case cases[] = {
      {"Command-c is Control-c", [](auto& i) { i.pressCharacter("c", Modifiers::command); }, XK_c,
       ControlMask},
      {"Control-Shift from a capital", [](auto& i) { i.pressCharacter("Z", Modifiers::control); },
       XK_Z, ControlMask | ShiftMask},
      {"Option is Alt", [](auto& i) { i.pressKey(SpecialKey::left, Modifiers::option); }, XK_Left,
       Mod1Mask},
      {"Command and Control are one Control",
       [](auto& i) {
         i.pressKey(SpecialKey::escape, {Modifiers::command, Modifiers::control});
       },
       XK_Escape, ControlMask},
      {"named key alone", [](auto& i) { i.pressKey(SpecialKey::deleteKey, {}); }, XK_BackSpace, 0},
      {"page down", [](auto& i) { i.pressKey(SpecialKey::pageDown, {}); }, XK_Next, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->clear();
    c.act(*injector_);
    auto presses = settle({KeyPress}, 1);
    ASSERT_EQ(characterPresses(1).size(), 1u);
    const ReceivedEvent& last = presses.back();
    EXPECT_EQ(last.keysym, c.keysym);
    EXPECT_EQ(last.state & (ShiftMask | ControlMask | Mod1Mask), c.state);
    // Every key pressed is released again.
    EXPECT_EQ(settle({KeyRelease}, presses.size()).size(), presses.size());
  }
  char keys[32];
  XQueryKeymap(probe_, keys);
  EXPECT_TRUE(std::all_of(keys, keys + 32, [](char k) { return k == 0; }));
}

TEST_F(X11Input, InputWorksWhileAnotherClientGrabsTheServer) {
  XGrabServer(probe_);
  XSync(probe_, False);
  // The first move reads the monitors, a round trip that a grab would hold up forever.
  auto moved = std::async(std::launch::async, [&] { injector_->moveTo(0.1, 0.1); });
  bool done = moved.wait_for(3s) == std::future_status::ready;
  XUngrabServer(probe_);
  XSync(probe_, False);
  moved.wait();
  EXPECT_TRUE(done) << "the injector waited for the grab to end";
  EXPECT_EQ(pointer({144, 90}), std::make_pair(144, 90));
}

// Busy processes sharing two cores with the X server, the typing client and the window: the
// press of a lent keycode must still reach the window as its character.
class BusyCores {
 public:
  explicit BusyCores(int spinners) {
    CPU_ZERO(&saved_);
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof two, &two);  // inherited by Xvfb and the spinners
    for (int i = 0; i < spinners; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        std::atomic<unsigned long> spins{0};
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
      }
      if (pid > 0) spinners_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : spinners_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    sched_setaffinity(0, sizeof saved_, &saved_);
  }

 private:
  cpu_set_t saved_;
  std::vector<pid_t> spinners_;
};

TEST(X11InputUnderLoad, LentCharactersArriveWhileTwoCoresAreBusy) {
  BusyCores busy(4);
  VORLANE_START_XVFB(xvfb, 1024, 768);
  auto window = test::X11TestWindow::open(xvfb->display());
  ASSERT_TRUE(window);
  auto service = platform::X11EventService::open(xvfb->display());
  ASSERT_TRUE(service);
  InputInjector injector(service);
  // Greek letters in pairs: more than the keycodes that can be lent, so slots are reused.
  int lost = 0;
  constexpr int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    window->clear();
    const char32_t first = 0x3b1 + static_cast<char32_t>((2 * round) % 24);
    const std::vector<KeySym> expected = {XK_eacute, 0x10020ac, 0x1000000 | first,
                                          0x1000000 | (first + 1)};
    std::string text = "\u00e9\u20ac";
    for (char32_t c : {first, static_cast<char32_t>(first + 1)}) {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
    injector.type(text);
    std::vector<KeySym> got;
    for (const auto& e : window->waitForCount(KeyPress, expected.size())) got.push_back(e.keysym);
    if (got != expected) ++lost;
  }
  EXPECT_EQ(lost, 0) << lost << " of " << rounds << " rounds lost or changed a character";
}

// A window whose process is held up (swapping, a stopped debugger, a starved desktop) reads
// the keymap only when it gets to the key event. Until then the lent keycode must still type
// the character it was lent for.
TEST(X11InputUnderLoad, ALaggingWindowStillSeesTheLentCharacters) {
  VORLANE_START_XVFB(xvfb, 1024, 768);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t receiver = fork();
  ASSERT_GE(receiver, 0);
  if (receiver == 0) {
    close(report[0]);
    auto window = test::X11TestWindow::open(xvfb->display());
    std::string line = window ? "ready\n" : "no window\n";
    [[maybe_unused]] auto n = write(report[1], line.data(), line.size());
    if (!window) _exit(1);
    line.clear();
    for (const auto& e : window->waitFor(
             [](const auto& all) {
               return std::count_if(all.begin(), all.end(),
                                    [](auto& e) { return e.type == KeyPress; }) >= 2;
             },
             10s)) {
      if (e.type == KeyPress) line += std::to_string(e.keysym) + " ";
    }
    line += "\n";
    n = write(report[1], line.data(), line.size());
    _exit(0);
  }
  close(report[1]);
  auto readLine = [&] {
    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  ASSERT_EQ(readLine(), "ready");
  auto service = platform::X11EventService::open(xvfb->display());
  ASSERT_TRUE(service);
  InputInjector injector(service);
  kill(receiver, SIGSTOP);
  injector.type("\u00e9\u20ac");
  std::this_thread::sleep_for(2s);
  kill(receiver, SIGCONT);
  std::string seen = readLine();
  close(report[0]);
  waitpid(receiver, nullptr, 0);
  EXPECT_EQ(seen, std::to_string(XK_eacute) + " " + std::to_string(0x10020ac) + " ");
}

TEST(X11InputFactory, NoDisplayMeansDroppedInput) {
  EXPECT_EQ(platform::X11EventService::open(":65000"), nullptr);
  const char* old = getenv("DISPLAY");
  std::string saved = old != nullptr ? old : "";
  unsetenv("DISPLAY");
  auto injector = std::make_shared<InputInjector>(platform::X11EventService::open());
  ASSERT_TRUE(injector);
  injector->moveTo(0.5, 0.5);
  injector->type("x");
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vorlane
