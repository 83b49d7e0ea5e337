// The window on a screen too short for it, as this run's offscreen screen and QT_SCALE_FACTOR
// make it (a laptop's 1366x768, or 1920x1080 at scale 2): it stays inside the screen's free
// area and every control, Quit last, can be scrolled to. The shot stays in this build folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>
#include <string>

#include "ui/pairing_section.hpp"
#include "ui/tray_window.hpp"
#include "ui_rig.hpp"

namespace vorlane {
namespace {

TEST(WindowFitTest, TheOpenCodeOnAShortScreenScrollsInsteadOfRunningOff) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  test::UiRig rig;
  rig.addresses = {{"wlp2s0", "192.168.1.20", InterfaceKind::wireless},
                   {"tailscale0", "100.101.102.103"}};
  rig.withNotices();
  ui::TrayWindow window(rig.context(), /*withTray=*/false);
  rig.report(ServerStatus::listening(7878), "Test Phone");
  // The code open: the tallest the window gets.
  window.view()->pairing()->toggleButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

  QWidget* shown = window.window();
  ASSERT_GT(window.view()->height(), area.height())
      << "this screen is tall enough for the whole window; run with a short one";
  EXPECT_LE(shown->frameGeometry().height(), area.height());
  EXPECT_TRUE(window.scrollArea()->verticalScrollBar()->isVisible());
  // Nothing is cut sideways to make room for the scroll bar.
  EXPECT_GE(window.scrollArea()->viewport()->width(), window.view()->width());

  for (QWidget* control : {static_cast<QWidget*>(window.view()->pairing()->toggleButton()),
                           static_cast<QWidget*>(window.view()->launchAtLoginSwitch()),
                           static_cast<QWidget*>(window.view()->versionText()),
                           static_cast<QWidget*>(window.view()->quitButton())}) {
    window.scrollArea()->ensureWidgetVisible(control);
    const QRect where(control->mapTo(shown, QPoint(0, 0)), control->size());
    EXPECT_TRUE(shown->rect().contains(where))
        << control->metaObject()->className() << " at " << where.y() << ".." << where.bottom()
        << " of " << shown->height();
  }

  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const std::string path = std::string(VORLANE_ARTIFACTS) + "/window-fit-" +
                           std::to_string(area.width()) + "x" + std::to_string(area.height()) +
                           "-x" + (factor ? factor : "1") + ".png";
  EXPECT_TRUE(shown->grab().save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace
}  // namespace vorlane
