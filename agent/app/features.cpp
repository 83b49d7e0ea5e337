#include "app/features.hpp"

#include "app/display_features.hpp"
#include "platform/linux/pty/pty_host_linux.hpp"
#include "platform/linux/session/host_name_linux.hpp"
#include "web/web_http_handler.hpp"

namespace vorlane {

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions,
                                  std::shared_ptr<platform::DisplaySystem> display) {
  ServerFeatures features;
  features.makeTerminal = makeTerminalSession;
  features.makeInput = [display] { return makeInputInjector(*display); };
  features.makeStreamer = [display](boost::asio::io_context& queue) {
    return makeScreenStreamer(queue, *display);
  };
  features.screenCaptureAllowed = [permissions] { return permissions->screenCaptureAllowed(); };
  features.computerName = platform::computerName;
  features.httpHandler = makeWebHttpHandler();
  return features;
}

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue, platform::ptyHostLinuxFactory());
}

}  // namespace vorlane
