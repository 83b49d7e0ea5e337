#include "ui/tray_app.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <csignal>

#include "ui/qt_main_queue.hpp"
#include "ui/tray_window.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGINT and SIGTERM into a quit of the event loop (a handler may only write a byte).
class QuitOnSignal {
 public:
  QuitOnSignal() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { QApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  ~QuitOnSignal() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    for (int& fd : signalPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

bool qtSpeaksWayland() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

int runTrayApp(int argc, char** argv, TrayAppSetup setup) {
  // A peer that goes away mid-write must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vorlane-agent"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vorlane Agent"));
  QApplication::setApplicationVersion(QString::fromStdString(setup.version));
  // Closing the window hides it; only Quit or a signal ends the agent.
  QApplication::setQuitOnLastWindowClosed(false);
  QuitOnSignal quitOnSignal;

  QObject mainContext;
  auto services = setup.makeServices(makeQtMainQueue(&mainContext));
  auto permissions = services.permissions;
  auto state = AgentState::create(std::move(services));
  if (setup.stateCreated) setup.stateCreated(state);

  const bool withTray = QSystemTrayIcon::isSystemTrayAvailable();
  if (!withTray && setup.log) setup.log(texts::noStatusArea);
  MenuContext context{state,
                      permissions,
                      std::move(setup.permissionHelp),
                      setup.version,
                      setup.computerName,
                      {},
                      [] { QApplication::quit(); }};
  auto window = std::make_unique<TrayWindow>(std::move(context), withTray);
  if (setup.windowReady) {
    QPointer<TrayWindow> target(window.get());
    setup.windowReady([&mainContext, target] {
      QMetaObject::invokeMethod(
          &mainContext,
          [target] {
            if (target) target->showWindow();
          },
          Qt::QueuedConnection);
    });
  }

  const int code = QApplication::exec();
  // No later start may reach the window once it is gone.
  if (setup.windowReady) setup.windowReady(nullptr);
  window.reset();
  // The state owns the server: dropping it closes the listener and joins the server queue.
  state.reset();
  if (setup.log) setup.log("Vorlane: stopped");
  return code;
}

}  // namespace vorlane::ui
