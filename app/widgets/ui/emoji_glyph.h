#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane {

// The screens' emoji marks are drawn with the matching Material icon, so that
// they look the same on every desktop whether or not it has an emoji font.
// Empty when the emoji has no icon of its own.
QString materialNameForEmoji(const QString &emoji);

// Draws the emoji's icon (or the emoji as text when it has none) centred in `rect`.
void paintEmoji(QPainter &painter, const QRectF &rect, const QString &emoji, const QColor &color);

} // namespace corvane
