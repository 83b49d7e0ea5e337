#pragma once

// The display's features on the display system the agent chose.

#include <boost/asio/io_context.hpp>
#include <memory>

#include "input/input_injector.hpp"
#include "platform/linux/display/display_system.hpp"
#include "screen/screen_streamer.hpp"

namespace vorlane {

// An injector that posts to `display`'s input; where it has none, its events are dropped.
std::shared_ptr<InputInjector> makeInputInjector(platform::DisplaySystem& display);
// A streamer of `display`'s main display; where it has no capture (or the build no JPEG
// encoder), every start fails "No display found".
std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue,
                                                   platform::DisplaySystem& display);

}  // namespace vorlane
