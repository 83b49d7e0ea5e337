// Input and capture on the display system the session runs: a wlroots compositor's protocols
// where it offers them, else the X display; without either, input goes nowhere and capture
// finds no display.
#include "app/display_services.hpp"
#include "app/features.hpp"
#include "platform/linux/display_backend_linux.hpp"

namespace vorlane {
namespace {

bool onWayland() {
  return platform::displayBackend().backend == platform::DisplayBackend::wayland;
}

}  // namespace

std::shared_ptr<InputInjector> makeInputInjector() {
  auto events = onWayland() ? openWaylandInput() : openX11Input();
  if (!events) return std::make_shared<InputInjector>();
  return std::make_shared<InputInjector>(std::move(events));
}

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue) {
  auto capture = onWayland() ? makeWaylandCapture() : makeX11Capture();
  auto encoder = makeJpegEncoder();
  if (!capture || !encoder) return std::make_shared<ScreenStreamer>(queue);
  return std::make_shared<ScreenStreamer>(queue, std::move(capture), std::move(encoder));
}

}  // namespace vorlane
