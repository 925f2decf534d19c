/*
 * Draws a rounded card and turns a left press and release inside it into clicked(). The setters
 * store optional colours and flags that paintEvent reads back in layers: shadow, fill, accent
 * glow, hover or press tint, then outline. The mouse and enter/leave handlers keep the hover and
 * press flags, and their effect depends on the clickable flag.
 */
#include "widgets/ui/app_card.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/surface_painting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Room left around the surface for the shadow.
constexpr int shadowRoom = 3;
} // namespace

AppCard::AppCard(QWidget *parent, QMargins padding)
    : QWidget(parent)
    , m_body(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_Hover);
    m_body->setSpacing(12);
    setPadding(padding);
}

void AppCard::setPadding(const QMargins &padding)
{
    // Adds room for the outline on each side and for the shadow below: the default padding of 18
    // becomes 19, 19, 19 and 22 at the bottom.
    m_body->setContentsMargins(padding + QMargins(1, 1, 1, 1 + shadowRoom));
}

void AppCard::setGradient(const std::optional<QLinearGradient> &gradient)
{
    m_gradient = gradient;
    update();
}

void AppCard::setAccent(const std::optional<QColor> &accent)
{
    m_accent = accent;
    update();
}

void AppCard::setBorderColor(const std::optional<QColor> &border)
{
    m_border = border;
    update();
}

void AppCard::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

void AppCard::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    const SharedColors colors = theme.shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline sharp and inside the widget; a 100 x 60 card
    // gets a surface from (0.5, 0.5) to (99.5, 56.5).
    const QRectF surface = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - shadowRoom);
    paintSoftShadow(painter, surface, cornerRadius, theme.dark());
    const QPainterPath shape = roundedPath(surface, cornerRadius);
    if (m_gradient) {
        QLinearGradient g = *m_gradient;
        // Object mode reads the gradient's coordinates as fractions of the shape, so it stretches
        // with the card.
        g.setCoordinateMode(QGradient::ObjectMode);
        painter.fillPath(shape, g);
    } else {
        painter.fillPath(shape, colors.cardSurface);
    }
    if (m_accent) {
        painter.save();
        // Clips the glow to the rounded corner; the restore below lifts the clip before the
        // outline is drawn.
        painter.setClipPath(shape);
        // The top end corner: the left in a right-to-left layout.
        const qreal x = layoutDirection() == Qt::RightToLeft ? surface.left() + 22 : surface.right() - 22;
        paintGlow(painter, QPointF(x, surface.top() + 22), 88, *m_accent, theme.dark() ? 0.26 : 0.18);
        painter.restore();
    }
    if (m_clickable && (m_hover || m_pressed))
        painter.fillPath(shape, withOpacity(theme.mainText, m_pressed ? 0.08 : 0.035));
    painter.setPen(QPen(m_border.value_or(colors.outline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void AppCard::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clickable && m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        update();
        // Letting go outside the card cancels the click.
        if (rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AppCard::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void AppCard::leaveEvent(QEvent *event)
{
    m_hover = false;
    // Dropping the press here means a later release emits nothing.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace corvane
