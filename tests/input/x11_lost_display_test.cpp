// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_event_service.hpp"

#include <X11/keysym.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/display_features.hpp"
#include "input/input_injector.hpp"
#include "platform/linux/display/choose_display_system.hpp"
#include "platform/linux/display/permissions_linux.hpp"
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

bool becomes(const std::function<bool()>& condition, std::chrono::seconds timeout) {
  for (auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (condition()) return true;
  }
  return condition();
}

// The agent's own wiring: the injector and the accessibility answer share the service on
// $DISPLAY, which must follow the X server through a restart on the same display number.
TEST(X11InputLostDisplay, InputAndAccessibilityFollowARestartedServer) {
  if (!test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  auto xvfb = test::Xvfb::startOnUnsharedNumber(1440, 900);
  ASSERT_TRUE(xvfb) << "Xvfb did not start";
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  auto display = platform::chooseDisplaySystem().system;
  auto injector = makeInputInjector(*display);
  auto permissions = platform::makePermissionService(*display);
  EXPECT_TRUE(permissions->accessibilityTrusted());
  injector->type("\u00e9");  // lends a keycode on the first server

  xvfb->kill();
  injector->moveTo(0.5, 0.5);
  EXPECT_TRUE(
      becomes([&] { return !permissions->accessibilityTrusted(); }, std::chrono::seconds(5)))
      << "accessibility still reported with the server gone";
  ASSERT_TRUE(xvfb->restart()) << "no X server came up again on " << xvfb->display();
  EXPECT_TRUE(becomes([&] { return permissions->accessibilityTrusted(); }, std::chrono::seconds(5)))
      << "accessibility not reported again after the restart";

  auto window = test::X11TestWindow::open(xvfb->display());
  ASSERT_TRUE(window);
  injector->moveTo(0.25, 0.25);
  auto moved = window->waitFor([](const auto& all) {
    return !all.empty() && all.back().type == MotionNotify && all.back().x == 360 &&
           all.back().y == 225;
  });
  EXPECT_TRUE(!moved.empty() && moved.back().x == 360 && moved.back().y == 225)
      << "the pointer did not move on the new server";
  window->clear();
  injector->type("a\u00e9");
  std::vector<KeySym> typed;
  for (const auto& e : window->waitForCount(KeyPress, 2)) typed.push_back(e.keysym);
  EXPECT_EQ(typed, (std::vector<KeySym>{XK_a, XK_eacute}));
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace vorlane
