#pragma once

// Text sizes of the window in device-independent pixels, and its few colours.

#include <QColor>
#include <QFont>

#include "ui/status_line.hpp"

class QWidget;

namespace vorlane::ui {

enum class TextStyle { body, headline, callout, subheadline, caption, caption2 };

QFont textFont(TextStyle style, bool monospaced = false);
// The colour of captions and hints: the text colour, dimmed.
QColor secondaryColor(const QWidget& widget);
QColor color(StatusColor which);
// Warnings and missing permissions.
QColor orangeColor();

// Applies a style (and, when `secondary`, the dimmed colour) to a label or any widget.
void applyStyle(QWidget& widget, TextStyle text, bool secondary = false, bool monospaced = false);

}  // namespace vorlane::ui
