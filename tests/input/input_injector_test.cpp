#include "input/input_injector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "recording_event_service.hpp"

namespace vorlane {
namespace {

using test::key;
using test::mouse;
using test::PostedEvent;
using test::RecordingEventService;
using test::stroke;
using test::wheel;
using T = MouseEventType;

constexpr std::uint64_t shiftF = shiftKeyFlag, controlF = controlKeyFlag, optionF = optionKeyFlag,
                        commandF = commandKeyFlag;

std::vector<PostedEvent> concat(std::initializer_list<std::vector<PostedEvent>> parts) {
  std::vector<PostedEvent> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* name;
  std::function<void(InputInjector&)> act;
  std::vector<PostedEvent> expected;
  // Layout and pointer before the act; the default is one 1440 x 900 display.
  std::function<void(RecordingEventService&)> setUp = nullptr;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = std::make_shared<RecordingEventService>();
    if (c.setUp) c.setUp(*events);
    InputInjector injector(events);
    c.act(injector);
    EXPECT_EQ(events->posted, c.expected);
  }
}

void twoDisplays(RecordingEventService& e) {
  // A second display right of the main one, reaching higher and lower, with a gap below it.
  e.displays = {{0, 0, 1440, 900}, {1440, -200, 1920, 1080}};
  e.pointer = {700, 400};
}

TEST(InputInjector, PointerMovesStayOnTheDisplays) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  run({
      {"moveTo centre", [](auto& i) { i.moveTo(0.5, 0.5); }, {mouse(T::mouseMoved, 720, 450, 0)}},
      {"moveTo far corner", [](auto& i) { i.moveTo(1, 1); }, {mouse(T::mouseMoved, 1439, 899, 0)}},
      {"moveTo out of range", [](auto& i) { i.moveTo(-3, 7); }, {mouse(T::mouseMoved, 0, 899, 0)}},
      {"moveTo NaN", [](auto& i) { i.moveTo(nan, 0.25); }, {mouse(T::mouseMoved, 0, 225, 0)}},
      {"moveTo is in the main display only",
       [](auto& i) { i.moveTo(1, 0); },
       {mouse(T::mouseMoved, 1440, 0, 0)},
       twoDisplays},
      {"moveTo on a main display away from the origin, with a display reaching lower",
       [](auto& i) { i.moveTo(0.5, 1); },
       {mouse(T::mouseMoved, 1440 + 960, 880, 0)},
       [](auto& e) {
         twoDisplays(e);
         e.main = {1440, -200, 1920, 1080};
       }},
      {"relative move",
       [](auto& i) { i.move(10.5, -0.25); },
       {mouse(T::mouseMoved, 710.5, 399.75, 0)},
       twoDisplays},
      {"move past the far sides stops one point short",
       [](auto& i) { i.move(1e6, 1e6); },
       {mouse(T::mouseMoved, 3359, 899, 0)},
       twoDisplays},
      {"move past the near sides stops on the edge",
       [](auto& i) { i.move(-inf, -inf); },
       {mouse(T::mouseMoved, 0, -200, 0)},
       twoDisplays},
      {"a gap no display covers is allowed",
       [](auto& i) { i.move(1000, 450); },
       {mouse(T::mouseMoved, 1700, 850, 0)},
       twoDisplays},
      {"a NaN delta does not move that axis",
       [](auto& i) { i.move(nan, 5); },
       {mouse(T::mouseMoved, 700, 405, 0)},
       twoDisplays},
  });
}

TEST(InputInjector, MovesWhileAButtonIsHeldAreDrags) {
  auto setUp = [](RecordingEventService& e) { e.pointer = {100, 200}; };
  run({
      {"buttons and drags in every combination",
       [](auto& i) {
         i.button(MouseButton::left, true);
         i.move(1, 0);
         i.button(MouseButton::right, true);
         i.move(1, 0);
         i.button(MouseButton::left, false);
         i.move(1, 0);
         i.button(MouseButton::right, false);
         i.move(1, 0);
       },
       {mouse(T::leftMouseDown, 100, 200, 0), mouse(T::leftMouseDragged, 101, 200, 0),
        mouse(T::rightMouseDown, 101, 200, 1), mouse(T::leftMouseDragged, 102, 200, 0),
        mouse(T::leftMouseUp, 102, 200, 0), mouse(T::rightMouseDragged, 103, 200, 1),
        mouse(T::rightMouseUp, 103, 200, 1), mouse(T::mouseMoved, 104, 200, 0)},
       setUp},
      {"clicks leave the drag state alone",
       [](auto& i) {
         i.click(MouseButton::left, 1);
         i.moveTo(0, 0);
       },
       {mouse(T::leftMouseDown, 100, 200, 0, 1), mouse(T::leftMouseUp, 100, 200, 0, 1),
        mouse(T::mouseMoved, 0, 0, 0)},
       setUp},
      {"a press whose release never came keeps dragging",
       [](auto& i) {
         i.button(MouseButton::right, true);
         i.click(MouseButton::left, 1);
         i.moveTo(0, 0);
       },
       {mouse(T::rightMouseDown, 100, 200, 1), mouse(T::leftMouseDown, 100, 200, 0, 1),
        mouse(T::leftMouseUp, 100, 200, 0, 1), mouse(T::rightMouseDragged, 0, 0, 1)},
       setUp},
  });
}

TEST(InputInjector, ClicksCountFromOne) {
  auto pair = [](MouseButton b, std::int64_t state) {
    bool left = b == MouseButton::left;
    std::int32_t n = left ? 0 : 1;
    return std::vector<PostedEvent>{
        mouse(left ? T::leftMouseDown : T::rightMouseDown, 5, 6, n, state),
        mouse(left ? T::leftMouseUp : T::rightMouseUp, 5, 6, n, state)};
  };
  auto setUp = [](RecordingEventService& e) { e.pointer = {5, 6}; };
  auto L = MouseButton::left, R = MouseButton::right;
  run({
      {"count 0", [](auto& i) { i.click(MouseButton::left, 0); }, pair(L, 1), setUp},
      {"negative count",
       [](auto& i) { i.click(MouseButton::left, std::numeric_limits<std::int64_t>::min()); },
       pair(L, 1), setUp},
      {"double", [](auto& i) { i.click(MouseButton::left, 2); }, concat({pair(L, 1), pair(L, 2)}),
       setUp},
      {"triple right", [](auto& i) { i.click(MouseButton::right, 3); },
       concat({pair(R, 1), pair(R, 2), pair(R, 3)}), setUp},
  });
}

TEST(InputInjector, ScrollRoundsAndSaturates) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
  run({
      {"halves away from zero", [](auto& i) { i.scroll(0.5, -2.5); }, {wheel(-3, 1)}},
      {"below a half", [](auto& i) { i.scroll(-0.49, 1.4999); }, {wheel(1, 0)}},
      {"zero is still posted", [](auto& i) { i.scroll(0, 0); }, {wheel(0, 0)}},
      {"beyond 32 bits saturates", [](auto& i) { i.scroll(1e12, -1e12); }, {wheel(min32, max32)}},
      {"the lowest 64-bit value saturates",
       [](auto& i) { i.scroll(-9223372036854775808.0, 0); },
       {wheel(0, min32)}},
      {"2^63 is beyond 64 bits", [](auto& i) { i.scroll(9223372036854775808.0, 1); }, {}},
      {"NaN", [&](auto& i) { i.scroll(1, nan); }, {}},
      {"infinity", [&](auto& i) { i.scroll(-inf, 1); }, {}},
  });
}

TEST(InputInjector, KeysCarryTheirFlags) {
  run({
      {"return", [](auto& i) { i.pressKey(SpecialKey::returnKey, {}); }, stroke(36, 0)},
      {"backspace with option and shift",
       [](auto& i) {
         i.pressKey(SpecialKey::deleteKey, {Modifiers::option, Modifiers::shift});
       },
       stroke(51, optionF | shiftF)},
      {"up with every modifier",
       [](auto& i) {
         i.pressKey(SpecialKey::up,
                    {Modifiers::command, Modifiers::option, Modifiers::control, Modifiers::shift});
       },
       stroke(126, commandF | optionF | controlF | shiftF)},
      {"unknown modifier bits are ignored",
       [](auto& i) { i.pressKey(SpecialKey::pageDown, Modifiers(0x7ff0 | 4)); },
       stroke(121, controlF)},
      {"character with command", [](auto& i) { i.pressCharacter("c", Modifiers::command); },
       stroke(8, commandF)},
      {"capital adds shift", [](auto& i) { i.pressCharacter("A", Modifiers::command); },
       stroke(0, commandF | shiftF)},
      {"shifted symbol is typed without the modifiers",
       [](auto& i) { i.pressCharacter("!", Modifiers::command); }, stroke(18, shiftF, u"!")},
      {"two letters are typed", [](auto& i) { i.pressCharacter("ab", Modifiers::control); },
       concat({stroke(0, 0, u"a"), stroke(11, 0, u"b")})},
      {"accented capital is typed as text",
       [](auto& i) { i.pressCharacter("\u00c9", Modifiers::shift); }, stroke(0, 0, u"\u00c9")},
      {"empty character types nothing",
       [](auto& i) { i.pressCharacter("", Modifiers::shift); },
       {}},
  });
}

TEST(InputInjector, TypeGoesByUserPerceivedCharacter) {
  run({
      {"Hi and a line feed", [](auto& i) { i.type("Hi\n"); },
       concat({stroke(4, shiftF, u"H"), stroke(34, 0, u"i"), stroke(36, 0)})},
      {"CR LF is one Return", [](auto& i) { i.type("a\r\nb"); },
       concat({stroke(0, 0, u"a"), stroke(36, 0), stroke(11, 0, u"b")})},
      {"lone CR and LF each a Return", [](auto& i) { i.type("\n\r"); },
       concat({stroke(36, 0), stroke(36, 0)})},
      {"tab", [](auto& i) { i.type("\t"); }, stroke(48, 0)},
      {"shifted symbol", [](auto& i) { i.type("~"); }, stroke(50, shiftF, u"~")},
      {"accented letter", [](auto& i) { i.type("\u00e9"); }, stroke(0, 0, u"\u00e9")},
      {"decomposed accent is one character", [](auto& i) { i.type("e\u0301"); },
       stroke(0, 0, u"e\u0301")},
      {"emoji beyond the BMP carries two units", [](auto& i) { i.type("\U0001F600"); },
       stroke(0, 0, u"\U0001F600")},
      {"flag is one character", [](auto& i) { i.type("\U0001F1EB\U0001F1F7x"); },
       concat({stroke(0, 0, u"\U0001F1EB\U0001F1F7"), stroke(7, 0, u"x")})},
      {"family joined by ZWJ is one character",
       [](auto& i) { i.type("\U0001F468\u200D\U0001F469\u200D\U0001F467"); },
       stroke(0, 0, u"\U0001F468\u200D\U0001F469\u200D\U0001F467")},
      {"empty text", [](auto& i) { i.type(""); }, {}},
  });
}

}  // namespace
}  // namespace vorlane
