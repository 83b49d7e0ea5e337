#include "app/display_features.hpp"

#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"

namespace vorlane {

std::shared_ptr<InputInjector> makeInputInjector(platform::DisplaySystem& display) {
  auto events = display.input();
  if (!events) return std::make_shared<InputInjector>();
  return std::make_shared<InputInjector>(std::move(events));
}

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue,
                                                   platform::DisplaySystem& display) {
  auto capture = display.makeCapture();
  auto encoder = platform::makeJpegEncoder();
  if (!capture || !encoder) return std::make_shared<ScreenStreamer>(queue);
  return std::make_shared<ScreenStreamer>(queue, std::move(capture), std::move(encoder));
}

}  // namespace vorlane
