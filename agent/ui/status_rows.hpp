#pragma once

// The window's two kinds of row that screen readers meet as one element each: the header
// (title and status) and a permission row (icon, title, detail; "Grant" only where it can help).
// Their text is painted, so the accessible name is the whole row.

#include <QWidget>
#include <functional>
#include <string>

#include "ui/status_line.hpp"

class QPushButton;

namespace vorlane::ui {

class HeaderRow final : public QWidget {
 public:
  explicit HeaderRow(QWidget* parent = nullptr);
  void setStatus(const std::string& text, StatusColor color);
  const QString& statusText() const { return status_; }
  StatusColor dotColor() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString status_;
  StatusColor color_ = StatusColor::gray;
};

class PermissionRow final : public QWidget {
 public:
  // `grant` empty: this desktop has nothing to open, so the row never offers "Grant".
  PermissionRow(QString title, std::function<void()> grant, QWidget* parent = nullptr);
  void setState(bool granted, const QString& detail);
  bool granted() const { return granted_; }
  const QString& detail() const { return detail_; }
  // Null while granted or where nothing can be granted.
  QPushButton* grantButton() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString detail_;
  bool granted_ = false;
  bool canGrant_;
  QPushButton* grant_;
};

}  // namespace vorlane::ui
