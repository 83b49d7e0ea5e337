#include "ui/icons.hpp"

namespace vorlane::ui {
namespace {

QIcon themed(const char* name, const char* fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), QIcon(QString::fromLatin1(fallback)));
}

}  // namespace

QIcon icon(Icon which) {
  switch (which) {
    case Icon::trayIdle:
      return QIcon(QStringLiteral(":/vorlane/icons/laptop.svg"));
    case Icon::trayConnected:
      return QIcon(QStringLiteral(":/vorlane/icons/laptop-phone.svg"));
    case Icon::showToken:
      return themed("view-visible", ":/vorlane/icons/eye.svg");
    case Icon::hideToken:
      return themed("view-hidden", ":/vorlane/icons/eye-slash.svg");
    case Icon::copy:
      return themed("edit-copy", ":/vorlane/icons/copy.svg");
    case Icon::copied:
      return themed("object-select", ":/vorlane/icons/check.svg");
    case Icon::regenerate:
      return themed("view-refresh", ":/vorlane/icons/refresh.svg");
    case Icon::granted:
      return themed("emblem-default", ":/vorlane/icons/granted.svg");
    case Icon::missing:
      return themed("dialog-warning", ":/vorlane/icons/warning.svg");
  }
  return {};
}

}  // namespace vorlane::ui
