// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "platform/linux/x11_event_service.hpp"

#include "input/input_injector.hpp"
#include "x11_test_window.hpp"
#include "xvfb.hpp"

namespace vorlane {
namespace {

TEST(X11InputLostDisplay, InputIsDroppedAndNothingEnds) {
  VORLANE_START_XVFB(xvfb, 1440, 900);
  auto window = test::X11TestWindow::open(xvfb->display());
  ASSERT_TRUE(window);
  auto service = platform::X11EventService::open(xvfb->display());
  ASSERT_TRUE(service);
  InputInjector injector(service);
  injector.type("\u00e9");  // a lent keycode the destructor would give back
  injector.moveTo(0.25, 0.25);
  EXPECT_EQ(service->pointerLocation(), (InputPoint{360, 225}));

  xvfb->kill();
  injector.moveTo(0.5, 0.5);
  injector.move(3, 3);
  injector.click(MouseButton::left, 2);
  injector.type("x\u00e9\U0001F600");
  injector.scroll(0, 100);
  injector.pressKey(SpecialKey::tab, Modifiers::command);
  EXPECT_EQ(service->pointerLocation(), (InputPoint{0, 0}));
  EXPECT_EQ(service->mainDisplayBounds(), InputRect{});
  EXPECT_TRUE(service->activeDisplayBounds().empty());
}

}  // namespace
}  // namespace vorlane
