#pragma once

#include <QRectF>

class QPainter;
class QStyle;
class QWidget;

namespace corvane {

// The keyboard focus as every control shows it: a ring in the primary colour
// that follows the control's own rounding. Painted controls draw it with
// paintFocusRing(); the standard controls (buttons, tool buttons, check
// boxes) get it from the application style made by focusRingStyle().

// Whether `widget` shows its focus now: it has the focus, and the focus moved
// by keyboard in its window (a mouse click does not ring what it clicked).
bool showsFocusRing(const QWidget *widget);
// The ring around the shape `rect` rounded by `radius`, drawn inside `rect`.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius);
// `widget`'s ring when it shows its focus; for the end of a paintEvent.
void paintFocusRing(QWidget *widget, double radius);

// The application style: `base` (owned by it) with the theme's focus ring in
// place of the base style's square focus frame.
QStyle *focusRingStyle(QStyle *base);

} // namespace corvane
