#include "app/composition.hpp"
#include "app/single_instance.hpp"
#include "app/state_change_log.hpp"
#include "app/ui_runner.hpp"
#include "platform/linux/x11/desktop_session_linux.hpp"
#include "ui/tray_app.hpp"

namespace vorlane {

std::optional<std::string> trayWindowProblem() {
  return platform::graphicalSessionProblem(ui::qtSpeaksWayland());
}

int runTrayWindow(std::uint16_t port, int argc, char** argv, SingleInstance* instance) {
  ui::TrayAppSetup setup;
  setup.makeServices = [port](std::shared_ptr<MainQueue> queue) {
    return makeAgentStateServices(std::move(queue), port);
  };
  // X11 has no permission to grant, only reasons why input or capture cannot work.
  setup.permissionHelp.canGrant = false;
  setup.permissionHelp.accessibilityMissing = platform::accessibilityMissingReason;
  setup.permissionHelp.screenRecordingMissing = platform::screenCaptureMissingReason;
  setup.version = VORLANE_VERSION;
  setup.computerName = computerName();
  setup.log = logLine;
  setup.stateCreated = logStateChanges;
  if (instance)
    setup.windowReady = [instance](std::function<void()> show) {
      instance->serve(std::move(show));
    };
  return ui::runTrayApp(argc, argv, std::move(setup));
}

}  // namespace vorlane
