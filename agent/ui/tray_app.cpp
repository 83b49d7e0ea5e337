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

}  // namespace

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

bool qtSpeaksWayland() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

QtMainLoop::QtMainLoop(int argc, char** argv, const std::string& version) : argc_(argc) {
  app_ = std::make_unique<QApplication>(argc_, argv);
  QApplication::setApplicationName(QStringLiteral("vorlane-agent"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vorlane Agent"));
  QApplication::setApplicationVersion(QString::fromStdString(version));
  // Closing the window hides it; only Quit or a signal ends the agent.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnSignal_ = std::make_unique<QuitOnSignal>();
  mainContext_ = std::make_unique<QObject>();
  mainQueue_ = makeQtMainQueue(mainContext_.get());
}

QtMainLoop::~QtMainLoop() {
  mainQueue_.reset();
  mainContext_.reset();
  quitOnSignal_.reset();
  app_.reset();
}

int QtMainLoop::run() {
  return QApplication::exec();
}

TrayApp::TrayApp(std::shared_ptr<AgentState> state, std::shared_ptr<Permissions> permissions,
                 TrayAppSetup setup)
    : windowReady_(std::move(setup.windowReady)), showContext_(std::make_unique<QObject>()) {
  const bool withTray = QSystemTrayIcon::isSystemTrayAvailable();
  if (!withTray && setup.log) setup.log(texts::noStatusArea);
  MenuContext context{std::move(state),
                      std::move(permissions),
                      std::move(setup.permissionHelp),
                      setup.version,
                      setup.computerName,
                      {},
                      [] { QApplication::quit(); },
                      std::move(setup.connectNotices)};
  window_ = std::make_unique<TrayWindow>(std::move(context), withTray);
  if (windowReady_) {
    QPointer<TrayWindow> target(window_.get());
    windowReady_([context = showContext_.get(), target] {
      QMetaObject::invokeMethod(
          context,
          [target] {
            if (target) target->showWindow();
          },
          Qt::QueuedConnection);
    });
  }
}

TrayApp::~TrayApp() {
  // No later start may reach the window once it is gone.
  if (windowReady_) windowReady_(nullptr);
  window_.reset();
}

}  // namespace vorlane::ui
