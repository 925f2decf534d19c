#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace corvane {

// A soft drop shadow under a rounded rectangle.
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, bool dark);
// A faint circular glow of `color` around `centre` that fades to transparent.
void paintGlow(QPainter &painter, const QPointF &centre, qreal diameter, const QColor &color, qreal opacity);
// The page background of a screen: the page colour and three large soft glows.
void paintPageBackground(QPainter &painter, const QRectF &rect, bool dark);
QPainterPath roundedPath(const QRectF &rect, qreal radius);

} // namespace corvane
