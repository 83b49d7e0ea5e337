#include "ui/tray_window.hpp"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "ui/icons.hpp"
#include "ui/status_line.hpp"
#include "ui/ui_texts.hpp"

namespace vorlane::ui {
namespace {

// A click on the icon while the popup is open may first deactivate it (which closes it); the
// activation that follows must not open it again.
constexpr qint64 reopenGuardMs = 300;
constexpr int gap = 4;
// What an ordinary window's title bar and border take at least, before the window manager has
// told.
constexpr int minimumFrame = 32;
// Never shorter than this, however small the screen claims to be.
constexpr int minimumHeight = 120;

}  // namespace

TrayWindow::TrayWindow(MenuContext context, bool withTray) : state_(context.state) {
  // Not a Qt::Popup: screen readers are never shown popups' contents, and a popup's pointer
  // grab would swallow the click on the icon. A frameless tool window that closes when it
  // loses activation behaves the same for the user.
  window_ = std::make_unique<QWidget>(
      nullptr,
      withTray ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window);
  window_->setWindowTitle(QString::fromUtf8(texts::appTitle));
  window_->setWindowIcon(icon(Icon::trayConnected));
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(window_.get());
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view keeps the size its layout gives it; the area only shows what fits.
  scroll_->setWidgetResizable(false);
  view_ = new MenuView(std::move(context));
  scroll_->setWidget(view_);
  layout->addWidget(scroll_);
  window_->installEventFilter(this);
  view_->installEventFilter(this);
  fit();

  if (withTray) {
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::MiddleClick) toggle();
    });
    observer_ = state_->addObserver([this](AgentState::Property p) {
      if (p == AgentState::Property::serverStatus || p == AgentState::Property::connectedClient)
        showTrayState();
    });
    showTrayState();
    tray_->show();
    // Escape closes the popup, as it closes a menu.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    connect(close, &QShortcut::activated, window_.get(), &QWidget::hide);
  } else {
    window_->show();
  }
}

TrayWindow::~TrayWindow() {
  if (observer_) state_->removeObserver(observer_);
}

void TrayWindow::showWindow() {
  if (!window_->isVisible()) {
    if (tray_) place();
    window_->show();
  }
  window_->raise();
  window_->activateWindow();
}

void TrayWindow::toggle() {
  if (window_->isVisible()) {
    window_->hide();
    return;
  }
  if (sinceHidden_.isValid() && sinceHidden_.elapsed() < reopenGuardMs) return;
  showWindow();
}

bool TrayWindow::eventFilter(QObject* watched, QEvent* event) {
  // The content grows when the code opens.
  if (watched == view_ && event->type() == QEvent::Resize) fit();
  if (watched != window_.get()) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::Hide) sinceHidden_.start();
  // Closed when the user turns to something else, not when activation moves between windows of
  // ours: an XEMBED tray hands focus to the icon's own window, late when it is busy, and the
  // popup would close under the user and reopen at their next click on the icon.
  if (event->type() == QEvent::WindowDeactivate && tray_ && window_->isVisible() &&
      !QApplication::activeWindow())
    window_->hide();
  // The popup grew or shrank: keep it beside the icon and on the screen.
  if (event->type() == QEvent::Resize && tray_ && window_->isVisible()) place();
  return QObject::eventFilter(watched, event);
}

void TrayWindow::showTrayState() {
  const auto& client = state_->connectedClient();
  tray_->setIcon(icon(client ? Icon::trayConnected : Icon::trayIdle));
  tray_->setToolTip(QString::fromStdString(statusText(state_->serverStatus(), client)));
}

QScreen* TrayWindow::targetScreen() const {
  QScreen* screen = nullptr;
  if (tray_) {
    const QRect iconRect = tray_->geometry();
    screen = QGuiApplication::screenAt(iconRect.isValid() && !iconRect.isEmpty() ? iconRect.center()
                                                                                 : QCursor::pos());
  } else if (window_->isVisible()) {
    screen = window_->screen();
  }
  return screen ? screen : QGuiApplication::primaryScreen();
}

void TrayWindow::fit() {
  const QSize content = view_->sizeHint();
  int height = content.height();
  if (QScreen* screen = targetScreen()) {
    // A popup keeps its gap to the panel; an ordinary window leaves room for its frame.
    const int frame =
        tray_ ? 2 * gap
              : std::max(minimumFrame, window_->frameGeometry().height() - window_->height());
    height =
        std::min(height, std::max(minimumHeight, screen->availableGeometry().height() - frame));
  }
  const bool scrolls = height < content.height();
  const int width =
      content.width() + (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
  window_->setFixedSize(width, height);
}

void TrayWindow::place() {
  fit();
  const QSize size = window_->size();
  const QRect iconRect = tray_->geometry();
  QScreen* screen = nullptr;
  QPoint at;
  if (iconRect.isValid() && !iconRect.isEmpty()) {
    screen = QGuiApplication::screenAt(iconRect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // Below an icon in the upper half of the screen, above one in the lower half.
    const bool below = iconRect.center().y() < area.center().y();
    at = {iconRect.center().x() - size.width() / 2,
          below ? iconRect.bottom() + gap : iconRect.top() - gap - size.height()};
  } else {
    screen = QGuiApplication::primaryScreen();
    const QPoint pointer = QCursor::pos();
    at = {pointer.x() - size.width() / 2, pointer.y() + gap};
    if (at.y() + size.height() > screen->availableGeometry().bottom())
      at.setY(pointer.y() - gap - size.height());
  }
  const QRect area = screen->availableGeometry();
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  window_->move(at);
}

}  // namespace vorlane::ui
