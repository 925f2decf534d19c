#pragma once

#include <Qt>

class QPainter;
class QRect;
class QString;

namespace corvane {

// Draws `text` wrapped at word boundaries into `area` with the painter's font:
// only whole lines that fit (at most `maxLines` when above 0), the last one
// cut with an ellipsis when text is left over. Returns whether it was cut.
bool paintWrappedText(QPainter &painter, const QRect &area, const QString &text, Qt::LayoutDirection direction,
                      Qt::Alignment horizontal, int maxLines = 0);

} // namespace corvane
