#pragma once

// Where the window lives: a frameless popup beside the status-area icon, or, on a desktop
// without a status area, an ordinary window titled "Vorlane Agent" that closing only hides.
// Either is never taller than its screen's free area: the content scrolls instead.

#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "ui/menu_view.hpp"

class QScreen;
class QScrollArea;
class QSystemTrayIcon;

namespace vorlane::ui {

class TrayWindow final : public QObject {
 public:
  // `withTray` false: the fallback window, shown at once.
  TrayWindow(MenuContext context, bool withTray);
  ~TrayWindow() override;

  // A later start asked for the window: show it (again), never toggle it away.
  void showWindow();
  // The status-area icon was activated.
  void toggle();

  QWidget* window() const { return window_.get(); }
  MenuView* view() const { return view_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void fit();
  QScreen* targetScreen() const;
  void showTrayState();

  std::shared_ptr<AgentState> state_;
  std::unique_ptr<QWidget> window_;
  QScrollArea* scroll_;
  MenuView* view_;
  QSystemTrayIcon* tray_ = nullptr;
  QElapsedTimer sinceHidden_;
  int observer_ = 0;
};

}  // namespace vorlane::ui
