#include "core/theme/ui/focus_ring.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

namespace corvane {

namespace {

constexpr double ringWidth = 2;

// The rounding of a standard control as the style sheet draws it.
double radiusOf(const QWidget *widget, const QRectF &rect)
{
    const AppTheme &theme = AppTheme::current();
    const QVariant own = widget ? widget->property("focusRadius") : QVariant();
    if (own.isValid())
        return own.toDouble();
    if (qobject_cast<const QPushButton *>(widget))
        return theme.buttonRadius();
    if (qobject_cast<const QToolButton *>(widget))
        return 12;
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
        QRectF rect = option->rect;
        // A push button's focus frame sits inside its border: ring the whole button.
        if (widget && (qobject_cast<const QPushButton *>(widget) || qobject_cast<const QToolButton *>(widget)))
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

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::current().scheme.primary, ringWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF inside = rect.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    const double r = std::max(0.0, std::min(radius - ringWidth / 2, std::min(inside.width(), inside.height()) / 2));
    painter.drawRoundedRect(inside, r, r);
    painter.restore();
}

void paintFocusRing(QWidget *widget, double radius)
{
    if (!showsFocusRing(widget))
        return;
    QPainter painter(widget);
    paintFocusRing(painter, QRectF(widget->rect()), radius);
}

QStyle *focusRingStyle(QStyle *base)
{
    return new FocusRingStyle(base);
}

} // namespace corvane
