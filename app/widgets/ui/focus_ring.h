#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QStyle;
class QWidget;

namespace corvane {

// The keyboard focus as every control shows it: a ring in the primary colour
// that follows the control's own rounding. Painted controls draw it with
// paintFocusRing(); push buttons and check boxes get it from the application
// style made by focusRingStyle(), tool buttons from the style sheet.

// The room a painted control keeps between its shape and its edge, where the
// ring goes: the shape fills the widget less this much on every side.
constexpr double focusRingRoom = 3;

// Whether `widget` shows its focus now: it has the focus, and the focus moved
// by keyboard in its window (a mouse click does not ring what it clicked).
bool showsFocusRing(const QWidget *widget);
// A ring drawn inside `rect`, rounded by `radius`; the primary colour unless given.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &color = {});
// `widget`'s ring when it shows its focus, around a shape rounded by
// `shapeRadius` that keeps focusRingRoom from the edge; for the end of a paintEvent.
void paintFocusRing(QWidget *widget, double shapeRadius);
// The rectangle of a painted control's shape: the widget less focusRingRoom.
QRectF focusRingShape(const QWidget *widget);

// The application style: `base` (owned by it) with the theme's focus ring in
// place of the base style's square focus frame, and radio marks and check
// boxes drawn in the theme's colours.
QStyle *focusRingStyle(QStyle *base);

} // namespace corvane
