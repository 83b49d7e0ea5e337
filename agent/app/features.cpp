#include "app/features.hpp"

#include "app/display_features.hpp"
#include "clipboard/clipboard_service.hpp"
#include "displays/displays_service.hpp"
#include "files/files_service.hpp"
#include "input/input_service.hpp"
#include "platform/linux/pty/pty_host_linux.hpp"
#include "platform/linux/run/run_process_linux.hpp"
#include "platform/linux/session/host_name_linux.hpp"
#include "run/run_service.hpp"
#include "screen/screen_service.hpp"
#include "server/websocket_transport.hpp"
#include "status/status_service.hpp"
#include "terminal/login_shell.hpp"
#include "terminal/terminal_service.hpp"
#include "web/web_http_handler.hpp"

namespace vorlane {

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions,
                                  std::shared_ptr<platform::DisplaySystem> display,
                                  std::shared_ptr<TlsServerContext> tls) {
  ServerFeatures features;
  auto chosenDisplay = std::make_shared<ChosenDisplayArea>();
  features.services = {
      TerminalService::factory(makeTerminalSession),
      InputService::factory(
          [display, chosenDisplay] { return makeInputInjector(*display, chosenDisplay); }),
      ScreenService::factory(
          [display](boost::asio::io_context& queue) { return makeScreenStreamer(queue, *display); },
          [permissions] { return permissions->screenCaptureAllowed(); },
          [chosenDisplay](const auto& streamed) { chosenDisplay->follow(streamed); }),
      StatusService::factory(),
      ClipboardService::factory([display] { return display->makeClipboard(); }),
      FilesService::factory(),
      DisplaysService::factory([display] { return display->makeCapture(); }),
      RunService::factory(
          {platform::runProcessLinuxFactory(), currentEnvironment, homeDirectory()}),
  };
  features.makeTransport = webSocketTransports(makeWebHttpHandler(), std::move(tls));
  features.computerName = platform::computerName;
  return features;
}

std::shared_ptr<TerminalSession> makeTerminalSession(boost::asio::io_context& queue) {
  return std::make_shared<TerminalSession>(queue, platform::ptyHostLinuxFactory());
}

}  // namespace vorlane
