// A build without X11: no display to drive, so input goes nowhere and capture finds no display.
#include "app/features.hpp"

namespace vorlane {

std::shared_ptr<InputInjector> makeInputInjector() {
  return std::make_shared<InputInjector>();
}

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue) {
  return std::make_shared<ScreenStreamer>(queue);
}

}  // namespace vorlane
