// Input through the injector into a real compositor: headless sway, with a fullscreen window
// that reports every pointer and key event it receives.
#include "platform/linux/wayland/wayland_event_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "input/input_injector.hpp"
#include "sway_desktop.hpp"
#include "wayland_input_cases.hpp"

namespace vorlane {
namespace {

using namespace std::chrono_literals;

using test::words;

class WaylandInput : public test::SwayDesktop {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(0x202020));
    if (IsSkipped()) return;
    service_ = platform::WaylandEventService::open();
    ASSERT_TRUE(service_);
    injector_ = std::make_unique<InputInjector>(service_);
    // The keyboard focus reaches the window once the virtual keyboard exists.
    window_->lines("focus", 1, 2s);
  }
  void TearDown() override {
    injector_.reset();
    service_.reset();
    SwayDesktop::TearDown();
  }

  // What the window's pressed keys typed, once `count` keys went down.
  std::string typedText(std::size_t count) {
    std::string text;
    for (const auto& line : window_->lines("key ", count * 2)) {
      auto w = words(line);
      if (w.size() < 5 || w[2] != "1") continue;
      if (w[3] == "space")
        text += ' ';  // the window shows blanks as "-"
      else if (w[4] != "-")
        text += w[4];
    }
    return text;
  }

  std::shared_ptr<platform::WaylandEventService> service_;
  std::unique_ptr<InputInjector> injector_;
};

TEST_F(WaylandInput, MovesPlaceThePointer) {
  EXPECT_EQ(service_->mainDisplayBounds(), (InputRect{0, 0, 1920, 1080}));
  test::expectMovesPlaceThePointer(*injector_, *window_);
}

TEST_F(WaylandInput, ClicksAndDragsArriveAsButtonEvents) {
  test::expectClicksAndDrags(*injector_, *window_);
}

TEST_F(WaylandInput, ScrollingGoesInPixels) {
  injector_->moveTo(0.5, 0.5);
  window_->pointerAt(960, 540);
  window_->clear();
  // Both axes at once, first thing: each axis must carry its own source, or wlroots aborts the
  // compositor on the frame.
  injector_->scroll(10, -20);
  injector_->scroll(0, 30);   // content up: negative on Wayland's vertical axis
  injector_->scroll(-75, 0);  // content right
  auto axes = window_->lines("axis", 4);
  ASSERT_EQ(axes.size(), 4u) << "the compositor is gone";
  std::set<std::string> diagonal{words(axes[0])[1] + " " + words(axes[0])[2],
                                 words(axes[1])[1] + " " + words(axes[1])[2]};
  EXPECT_EQ(diagonal, (std::set<std::string>{"0 20.000000", "1 -10.000000"}));
  EXPECT_EQ(words(axes[2])[1], "0");
  EXPECT_DOUBLE_EQ(std::stod(words(axes[2])[2]), -30);
  EXPECT_EQ(words(axes[3])[1], "1");
  EXPECT_DOUBLE_EQ(std::stod(words(axes[3])[2]), 75);
}

TEST_F(WaylandInput, TextArrivesInFullWhateverItsCharacters) {
  const std::string text = "Hi there, \xc3\xa9\xe2\x82\xac A!\xf0\x9f\x98\x80";  // é € 😀
  injector_->type(text);
  // 16 characters, one key each.
  EXPECT_EQ(typedText(16), text);

  // Characters placed on spare keys before stay typeable after others were added.
  window_->clear();
  injector_->type("\xe2\x82\xac\xc3\xa9\xce\xb1\xce\xb2");  // € é α β
  EXPECT_EQ(typedText(4), "\xe2\x82\xac\xc3\xa9\xce\xb1\xce\xb2");
}

TEST_F(WaylandInput, CommandKeysArriveAsControl) {
  window_->clear();
  injector_->pressCharacter("c", Modifiers::command);
  auto keys = window_->lines("key ", 2);
  ASSERT_EQ(keys.size(), 2u);
  auto press = words(keys[0]);
  ASSERT_GE(press.size(), 6u) << keys[0];
  EXPECT_EQ(press[1], "46");  // KEY_C
  EXPECT_EQ(press[2], "1");
  EXPECT_EQ(press[3], "c");
  EXPECT_EQ(press[5], "ctrl");
  // And nothing stays held: a later plain key has no Control.
  window_->clear();
  injector_->pressKey(SpecialKey::returnKey, Modifiers{});
  auto later = window_->lines("key ", 2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(words(later[0]).size(), 5u) << later[0];
}

TEST_F(WaylandInput, ACompositorThatGoesAwayLeavesTheInjectorHarmless) {
  window_.reset();
  sway_->kill();
  injector_->moveTo(0.5, 0.5);
  injector_->click(MouseButton::left, 1);
  injector_->type("still here");
  injector_->scroll(0, 10);
  SUCCEED();  // reached without a crash or a hang
}

}  // namespace
}  // namespace vorlane
