#pragma once

// The display's features on the display system the agent chose.

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>

#include "input/input_injector.hpp"
#include "platform/linux/display/display_system.hpp"
#include "screen/screen_streamer.hpp"

namespace vorlane {

// The display the active client chose to stream, where absolute pointer moves go; none for the
// main display. Written and read on the server queue only.
struct ChosenDisplayArea {
  std::optional<InputRect> area;
  void follow(const std::optional<CaptureDisplay>& display);
};

// An injector that posts to `display`'s input; where it has none, its events are dropped.
// With `chosen`, absolute moves are fractions of the display it holds.
std::shared_ptr<InputInjector> makeInputInjector(platform::DisplaySystem& display,
                                                 std::shared_ptr<ChosenDisplayArea> chosen = {});
// A streamer of `display`'s main display; where it has no capture (or the build no JPEG
// encoder), every start fails "No display found".
std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue,
                                                   platform::DisplaySystem& display);

}  // namespace vorlane
