#include "platform/linux/screen_linux.hpp"

namespace vorlane::platform {

std::shared_ptr<ScreenStreamer> makeScreenStreamer(boost::asio::io_context& queue) {
  return std::make_shared<ScreenStreamer>(queue);
}

}  // namespace vorlane::platform
