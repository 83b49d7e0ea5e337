#pragma once

// Input cases every Wayland desktop shares, written once: the injector drives the compositor
// and the test window reports what reached it. For test files (they use GoogleTest).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/input_injector.hpp"
#include "wayland_window.hpp"

namespace vorlane::test {

// Absolute moves to the centre, the corners and a point between, then relative ones from where
// the agent last put the pointer, on a 1920x1080 output.
inline void expectMovesPlaceThePointer(InputInjector& injector, WaylandWindow& window) {
  struct Case {
    double fx, fy, x, y;
  };
  for (const Case& c : {Case{0.5, 0.5, 960, 540}, Case{0, 0, 0, 0}, Case{1, 0, 1919, 0},
                        Case{0, 1, 0, 1079}, Case{1, 1, 1919, 1079}, Case{0.25, 0.75, 480, 810}}) {
    injector.moveTo(c.fx, c.fy);
    EXPECT_EQ(window.pointerAt(c.x, c.y), std::make_pair(c.x, c.y)) << c.fx << ", " << c.fy;
  }
  injector.move(50, -10);
  EXPECT_EQ(window.pointerAt(530, 800), std::make_pair(530.0, 800.0));
  injector.move(-5000, 5000);
  EXPECT_EQ(window.pointerAt(0, 1079), std::make_pair(0.0, 1079.0));
}

// Clicks of both buttons, then a drag: the motion comes between the press and the release.
inline void expectClicksAndDrags(InputInjector& injector, WaylandWindow& window) {
  injector.moveTo(0.5, 0.5);
  window.pointerAt(960, 540);
  window.clear();
  injector.click(MouseButton::left, 1);
  injector.click(MouseButton::right, 1);
  EXPECT_EQ(window.lines("button", 4), (std::vector<std::string>{"button 272 1", "button 272 0",
                                                                 "button 273 1", "button 273 0"}));

  window.clear();
  injector.button(MouseButton::left, true);
  injector.move(40, 0);
  injector.button(MouseButton::left, false);
  auto all = window.waitFor([](const auto& lines) {
    return std::count(lines.begin(), lines.end(), "button 272 0") == 1;
  });
  std::vector<std::string> order;
  for (const auto& line : all)
    if (line.starts_with("button") || line.starts_with("motion")) order.push_back(words(line)[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"button", "motion", "button"}));
  EXPECT_EQ(window.pointerAt(1000, 540), std::make_pair(1000.0, 540.0));
}

}  // namespace vorlane::test
