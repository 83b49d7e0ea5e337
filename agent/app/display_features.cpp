#include "app/display_features.hpp"

#include "platform/linux/jpeg/jpeg_encoder_linux.hpp"

namespace vorlane {

void ChosenDisplayArea::follow(const std::optional<CaptureDisplay>& display) {
  if (!display) {
    area.reset();
    return;
  }
  area = InputRect{static_cast<double>(display->x), static_cast<double>(display->y),
                   static_cast<double>(display->width), static_cast<double>(display->height)};
}

std::shared_ptr<InputInjector> makeInputInjector(platform::DisplaySystem& display,
                                                 std::shared_ptr<ChosenDisplayArea> chosen) {
  auto events = display.input();
  if (!events) return std::make_shared<InputInjector>();
  InputInjector::AbsoluteArea area;
  if (chosen) area = [chosen] { return chosen->area; };
  return std::make_shared<InputInjector>(std::move(events), std::move(area));
}

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue,
                                                   platform::DisplaySystem& display) {
  auto capture = display.makeCapture();
  auto encoder = platform::makeJpegEncoder();
  if (!capture || !encoder) return std::make_shared<ScreenStreamer>(queue);
  return std::make_shared<ScreenStreamer>(queue, std::move(capture), std::move(encoder));
}

}  // namespace vorlane
