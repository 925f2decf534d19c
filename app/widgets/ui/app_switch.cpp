/*
 * Paints a checkable button as a sliding switch: QAbstractButton keeps the state, and each paint
 * derives the colours and the knob's side from it.
 */
#include "widgets/ui/app_switch.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/focus_ring.h"

#include <QPainter>

namespace corvane {

AppSwitch::AppSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void AppSwitch::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const bool on = isChecked();
    QColor trackColor = on ? theme.scheme.primary : theme.chipBackground;
    // darker() with a factor under 100 lightens, so in a dark theme the off knob is lighter than
    // the outline.
    QColor knob = on ? QColor(255, 255, 255) : theme.scheme.outline.darker(theme.dark() ? 70 : 130);
    if (!isEnabled()) {
        trackColor = withOpacity(trackColor, 0.45);
        knob = withOpacity(knob, 0.6);
    }
    painter.setPen(on ? Qt::NoPen : QPen(theme.scheme.outline, 1.5));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the fixed 46 by 28 the track is 42 by 22, so the knob is 16 across with a gap of 3.
    const qreal d = track.height() - 6;
    // On sits at the end side: the left in a right-to-left layout.
    const bool atLeft = (layoutDirection() == Qt::RightToLeft) == on;
    const qreal x = atLeft ? track.left() + 3 : track.right() - 3 - d;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
    // Qt allows one active painter per widget, so this one ends first.
    painter.end();
    paintFocusRing(this, track.height() / 2);
}

} // namespace corvane
