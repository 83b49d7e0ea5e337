#pragma once

// The agent with its tray window: Qt's event loop is the main queue, AgentState is made exactly
// as in headless mode, and Quit, SIGINT and SIGTERM end it with status 0.

#include <functional>
#include <memory>
#include <string>

#include "state/agent_state.hpp"
#include "ui/menu_view.hpp"

namespace vorlane::ui {

struct TrayAppSetup {
  std::function<AgentStateServices(std::shared_ptr<MainQueue>)> makeServices;
  PermissionHelp permissionHelp;
  std::string version;
  std::string computerName;
  // Called once the window exists with a function that shows it from any thread (a later
  // start of the agent uses it), and with null before the window goes away.
  std::function<void(std::function<void()> showWindow)> windowReady;
  std::function<void(std::string_view)> log;
  // Called once with the state, before the event loop runs.
  std::function<void(const std::shared_ptr<AgentState>&)> stateCreated;
};

// Whether Qt has a platform plugin for Wayland; without one a Wayland-only session cannot
// show the window (Qt would end the process trying).
bool qtSpeaksWayland();

// The display has been checked to open; Qt may still refuse it, which ends the process.
int runTrayApp(int argc, char** argv, TrayAppSetup setup);

}  // namespace vorlane::ui
