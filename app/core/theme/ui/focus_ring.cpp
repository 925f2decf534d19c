#include "core/theme/ui/focus_ring.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>

#include <algorithm>

namespace corvane {

namespace {

constexpr double ringWidth = 2;

// The rounding of a standard control as the style sheet draws it.
double radiusOf(const QWidget *widget, const QRectF &rect)
{
    if (qobject_cast<const QPushButton *>(widget))
        return AppTheme::current().buttonRadius();
    // A check box or radio button rings its label.
    return std::min(8.0, rect.height() / 2);
}

class FocusRingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameFocusRect)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Only when the focus came from the keyboard, as the base style does.
        if (!(option->state & State_KeyboardFocusChange))
            return;
        const QString variant = widget ? widget->property("variant").toString() : QString();
        if (qobject_cast<const QPushButton *>(widget) &&
            (variant == QLatin1String("filled") || variant == QLatin1String("danger"))) {
            // On a filled button a ring of its own colour would not show: a
            // ring in the text's colour inside its edge.
            const QRectF inner = QRectF(widget->rect()).adjusted(3, 3, -3, -3);
            paintFocusRing(*painter, inner, AppTheme::current().buttonRadius() - 3,
                           widget->palette().color(QPalette::ButtonText));
            return;
        }
        QRectF rect = option->rect;
        // A button's focus frame sits inside its border: ring the whole button.
        if (qobject_cast<const QPushButton *>(widget))
            rect = widget->rect();
        else
            rect.adjust(-2, -2, 2, 2);
        paintFocusRing(*painter, rect, radiusOf(widget, rect));
    }
};

} // namespace

bool showsFocusRing(const QWidget *widget)
{
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.isValid() ? color : AppTheme::current().scheme.primary, ringWidth));
    painter.setBrush(Qt::NoBrush);
    const QRectF inside = rect.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    const double r = std::clamp(radius - ringWidth / 2, 0.0, std::min(inside.width(), inside.height()) / 2);
    painter.drawRoundedRect(inside, r, r);
    painter.restore();
}

void paintFocusRing(QWidget *widget, double shapeRadius)
{
    if (!showsFocusRing(widget))
        return;
    QPainter painter(widget);
    paintFocusRing(painter, QRectF(widget->rect()), shapeRadius + focusRingRoom);
}

QRectF focusRingShape(const QWidget *widget)
{
    return QRectF(widget->rect()).adjusted(focusRingRoom, focusRingRoom, -focusRingRoom, -focusRingRoom);
}

QStyle *focusRingStyle(QStyle *base)
{
    return new FocusRingStyle(base);
}

} // namespace corvane
