#include "app/features.hpp"

#include "platform/linux/host_name_linux.hpp"
#include "platform/linux/pty_host_linux.hpp"
#include "web/web_http_handler.hpp"

namespace vorlane {

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions) {
  ServerFeatures features;
  features.makeTerminal = makeTerminalSession;
  features.makeInput = makeInputInjector;
  features.makeStreamer = makeScreenStreamer;
  features.screenCaptureAllowed = [permissions] { return permissions->screenCaptureAllowed(); };
  features.computerName = platform::computerName;
  features.httpHandler = makeWebHttpHandler();
  return features;
}

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue, platform::ptyHostLinuxFactory());
}

}  // namespace vorlane
