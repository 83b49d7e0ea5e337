#pragma once

#include <memory>

#include "screen/screen_streamer.hpp"

namespace vorlane::platform {

// A streamer that captures the main display of $DISPLAY.
std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue);

}  // namespace vorlane::platform
