#include "app/features.hpp"

#include "app/display_features.hpp"
#include "input/input_service.hpp"
#include "platform/linux/pty/pty_host_linux.hpp"
#include "platform/linux/session/host_name_linux.hpp"
#include "screen/screen_service.hpp"
#include "server/websocket_transport.hpp"
#include "status/status_service.hpp"
#include "terminal/terminal_service.hpp"
#include "web/web_http_handler.hpp"

namespace vorlane {

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions,
                                  std::shared_ptr<platform::DisplaySystem> display,
                                  std::shared_ptr<TlsServerContext> tls) {
  ServerFeatures features;
  features.services = {
      TerminalService::factory(makeTerminalSession),
      InputService::factory([display] { return makeInputInjector(*display); }),
      ScreenService::factory(
          [display](boost::asio::io_context& queue) { return makeScreenStreamer(queue, *display); },
          [permissions] { return permissions->screenCaptureAllowed(); }),
      StatusService::factory(),
  };
  features.makeTransport = webSocketTransports(makeWebHttpHandler(), std::move(tls));
  features.computerName = platform::computerName;
  return features;
}

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue, platform::ptyHostLinuxFactory());
}

}  // namespace vorlane
