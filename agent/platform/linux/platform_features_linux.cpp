#include "platform/linux/platform_features_linux.hpp"

#include "platform/linux/host_name_linux.hpp"
#include "platform/linux/input_linux.hpp"
#include "platform/linux/screen_linux.hpp"
#include "platform/linux/terminal_linux.hpp"

namespace vorlane::platform {

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions) {
  ServerFeatures features;
  features.makeTerminal = [](boost::asio::io_context& queue) { return makeTerminalSession(queue); };
  features.makeInput = [] { return makeInputInjector(); };
  features.makeStreamer = [](boost::asio::io_context& queue) { return makeScreenStreamer(queue); };
  features.screenCaptureAllowed = [permissions] { return permissions->screenCaptureAllowed(); };
  features.computerName = computerName;
  return features;
}

}  // namespace vorlane::platform
