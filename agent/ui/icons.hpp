#pragma once

// The window's icons: the desktop's icon theme where it has the freedesktop name, our own
// drawings otherwise (a bare X server has no theme at all). The tray's two are always ours, in a
// blue that reads on light and dark panels alike.

#include <QIcon>

namespace vorlane::ui {

enum class Icon {
  trayIdle,       // a computer
  trayConnected,  // a computer and a phone
  showToken,
  hideToken,
  copy,
  copied,
  regenerate,
  granted,
  missing,
};

QIcon icon(Icon which);

}  // namespace vorlane::ui
