#include "widgets/ui/focus_ring.h"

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
        if (element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox)
            return drawIndicator(element, option, painter);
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

private:
    // Radio marks and check boxes in the theme's colours: the base style
    // draws their edge a shade darker than the window, which all but vanishes
    // on a dark page. The edge is the scheme's secondary text colour, a
    // chosen one fills with the primary colour.
    static void drawIndicator(PrimitiveElement element, const QStyleOption *option, QPainter *painter)
    {
        const AppColorScheme &scheme = AppTheme::current().scheme;
        const bool on = option->state & (State_On | State_NoChange);
        QColor edge = on ? scheme.primary : scheme.onSurfaceVariant;
        QColor fill = on && element == PE_IndicatorCheckBox ? scheme.primary : QColor(Qt::transparent);
        QColor mark = element == PE_IndicatorCheckBox ? scheme.onPrimary : scheme.primary;
        if (!(option->state & State_Enabled)) {
            for (QColor *color : {&edge, &fill, &mark})
                color->setAlphaF(color->alphaF() * 0.38);
        }
        const double side = std::min(option->rect.width(), option->rect.height());
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(option->rect).center());
        box.adjust(1, 1, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(edge, ringWidth));
        painter->setBrush(fill);
        const QRectF shape = box.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(shape);
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(mark);
                const double dot = box.width() * 0.25;
                painter->drawEllipse(box.center(), dot, dot);
            }
        } else {
            painter->drawRoundedRect(shape, 2, 2);
            if (on) {
                QPen pen(mark, ringWidth);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
                const double w = box.width();
                const QPointF o = box.topLeft();
                if (option->state & State_NoChange) {
                    painter->drawLine(o + QPointF(w * 0.28, w * 0.5), o + QPointF(w * 0.72, w * 0.5));
                } else {
                    const QPointF tick[] = {o + QPointF(w * 0.25, w * 0.52), o + QPointF(w * 0.43, w * 0.7),
                                            o + QPointF(w * 0.76, w * 0.33)};
                    painter->drawPolyline(tick, 3);
                }
            }
        }
        painter->restore();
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
