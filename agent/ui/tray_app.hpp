#pragma once

// The agent's tray window and the Qt event loop it needs, for app/ to own: the loop is the main
// queue of the state, made exactly as in headless mode, and Quit, SIGINT and SIGTERM end it.

#include <functional>
#include <memory>
#include <string>

#include "state/agent_state.hpp"
#include "ui/menu_view.hpp"

class QApplication;
class QObject;

namespace vorlane::ui {

class QuitOnSignal;
class TrayWindow;

// Qt's application and its event loop, the main queue. The display has been checked to open;
// Qt may still refuse it, which ends the process.
class QtMainLoop {
 public:
  QtMainLoop(int argc, char** argv, const std::string& version);
  ~QtMainLoop();

  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  // Valid for the loop's life; tasks posted from one thread run in order.
  const std::shared_ptr<MainQueue>& mainQueue() const { return mainQueue_; }
  // Runs until Quit, SIGINT or SIGTERM; the exit status, 0 for those.
  int run();

 private:
  int argc_;  // QApplication keeps a reference to it
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QuitOnSignal> quitOnSignal_;
  std::unique_ptr<QObject> mainContext_;
  std::shared_ptr<MainQueue> mainQueue_;
};

struct TrayAppSetup {
  PermissionHelp permissionHelp;
  std::string version;
  std::string computerName;
  // Called once the window exists with a function that shows it from any thread (a later
  // start of the agent uses it), and with null before the window goes away.
  std::function<void(std::function<void()> showWindow)> windowReady;
  std::function<void(std::string_view)> log;
  std::shared_ptr<ConnectNotices> connectNotices;  // null: the window has no switch for them
};

// The status-area icon and the window over the state, on the loop's main thread; where the
// desktop has no status area, an ordinary window.
class TrayApp {
 public:
  TrayApp(std::shared_ptr<AgentState> state, std::shared_ptr<Permissions> permissions,
          TrayAppSetup setup);
  ~TrayApp();

  TrayApp(const TrayApp&) = delete;
  TrayApp& operator=(const TrayApp&) = delete;

 private:
  std::function<void(std::function<void()>)> windowReady_;
  std::unique_ptr<QObject> showContext_;
  std::unique_ptr<TrayWindow> window_;
};

// Whether Qt has a platform plugin for Wayland; without one a Wayland-only session cannot
// show the window (Qt would end the process trying).
bool qtSpeaksWayland();

}  // namespace vorlane::ui
