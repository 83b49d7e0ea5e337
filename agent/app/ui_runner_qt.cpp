#include <csignal>

#include "app/agent.hpp"
#include "app/app_texts.hpp"
#include "app/composition.hpp"
#include "app/single_instance.hpp"
#include "app/state_change_log.hpp"
#include "app/ui_runner.hpp"
#include "notify/connect_notices.hpp"
#include "platform/linux/notify/freedesktop_notifier_linux.hpp"
#include "platform/linux/x11/desktop_session_linux.hpp"
#include "ui/tray_app.hpp"

namespace vorlane {

std::optional<std::string> trayWindowProblem() {
  return platform::graphicalSessionProblem(ui::qtSpeaksWayland());
}

int runTrayWindow(std::uint16_t port, int argc, char** argv, SingleInstance* instance) {
  // A peer that goes away mid-write must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);
  int code = 0;
  {
    // Made in this order and ended in the reverse: the window goes before the agent, and the
    // agent before the loop whose queue its state posts to.
    ui::QtMainLoop loop(argc, argv, VORLANE_VERSION);
    auto services = makeAgentServices(loop.mainQueue(), port);
    auto permissions = services.state.permissions;
    auto settings = services.state.settings;
    Agent agent(std::move(services.state), std::move(services.server));
    logStateChanges(agent.state());
    // Also with the window hidden, the desktop says who is in control.
    auto notices = std::make_shared<ConnectNotices>(agent.state(), settings,
                                                    platform::makeFreedesktopNotifier(logLine));

    ui::TrayAppSetup setup;
    // X11 has no permission to grant, only reasons why input or capture cannot work.
    setup.permissionHelp.canGrant = false;
    setup.permissionHelp.accessibilityMissing = platform::accessibilityMissingReason;
    setup.permissionHelp.screenRecordingMissing = platform::screenCaptureMissingReason;
    setup.version = VORLANE_VERSION;
    setup.computerName = computerName();
    setup.log = logLine;
    setup.connectNotices = notices;
    if (instance)
      setup.windowReady = [instance](std::function<void()> show) {
        instance->serve(std::move(show));
      };
    ui::TrayApp window(agent.state(), std::move(permissions), std::move(setup));
    code = loop.run();
  }
  logLine(texts::stopped);
  return code;
}

}  // namespace vorlane
