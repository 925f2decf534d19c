/*
 * Draws the surfaces, shadows, glows and page background with QPainter. A Surface is a plain
 * value: its factories read the current theme once, and painting it later uses the colours it
 * holds, so one kept across a theme change has to be built again. List items take a separate path
 * that clips the caller's own painting to the card's shape.
 */
#include "widgets/ui/surface_painting.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QRadialGradient>
#include <QWidget>

namespace corvane {

Surface Surface::card(qreal radius)
{
    const AppTheme &theme = AppTheme::current();
    const SharedColors colors = theme.shared();
    Surface surface;
    surface.fill = colors.cardSurface;
    surface.border = colors.outline;
    // Only a negative radius means the theme's; 0 is kept and gives square corners.
    surface.radius = radius < 0 ? theme.radius : radius;
    surface.elevated = true;
    return surface;
}

Surface Surface::tinted(const QColor &tint, qreal radius)
{
    const AppTheme &theme = AppTheme::current();
    Surface surface;
    // The fill is translucent, so what lies beneath shows through; `elevated` stays false, as a
    // shadow would show through too.
    surface.fill = withOpacity(tint, theme.dark() ? 0.14 : 0.09);
    surface.border = withOpacity(tint, 0.35);
    surface.radius = radius < 0 ? theme.inputRadius() : radius;
    return surface;
}

Surface Surface::outlined(const QColor &fill, qreal radius)
{
    Surface surface;
    surface.fill = fill;
    surface.border = AppTheme::current().shared().outline;
    surface.radius = radius;
    return surface;
}

void paintSurface(QPainter &painter, const QRectF &rect, const Surface &surface)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (surface.elevated)
        paintSoftShadow(painter, rect, surface.radius, AppTheme::current().dark());
    const bool bordered = surface.border.isValid() && surface.borderWidth > 0;
    // The border's stroke stays inside the rectangle.
    const qreal inset = bordered ? surface.borderWidth / 2 : 0;
    const QRectF shape = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(bordered ? QPen(surface.border, surface.borderWidth) : QPen(Qt::NoPen));
    // A brush made from an invalid QColor would paint black, so no fill has to be NoBrush.
    painter.setBrush(surface.fill.isValid() ? QBrush(surface.fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(shape, surface.radius, surface.radius);
    painter.restore();
}

void paintSurface(QWidget *widget, const Surface &surface)
{
    QPainter painter(widget);
    paintSurface(painter, QRectF(widget->rect()), surface);
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, bool dark)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const int baseAlpha = dark ? 22 : 10;
    // Three overlapping layers, widest first, add up to the darkest shade near the box. Integer
    // division gives alphas 7, 11, 22 in dark and 3, 5, 10 in light. The widest layer reaches 2 px
    // past each side and 4.8 px below `rect`, and starts 3 px under its top.
    for (int i = 3; i >= 1; --i) {
        QColor shade(dark ? 0 : 16, dark ? 0 : 35, dark ? 0 : 59, baseAlpha / i);
        painter.setBrush(shade);
        painter.drawPath(roundedPath(rect.adjusted(-i + 1, i, i - 1, i * 1.6), radius + i));
    }
    painter.restore();
}

void paintGlow(QPainter &painter, const QPointF &centre, qreal diameter, const QColor &color, qreal opacity)
{
    painter.save();
    QRadialGradient gradient(centre, diameter / 2);
    gradient.setColorAt(0, withOpacity(color, opacity));
    gradient.setColorAt(1, withOpacity(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // The ellipse ends where the gradient reaches zero opacity, so no edge shows.
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    painter.restore();
}

void paintPageBackground(QPainter &painter, const QRectF &rect, bool dark)
{
    const SharedColors colors = SharedColors::forBrightness(dark);
    painter.fillRect(rect, colors.pageBackground);
    const qreal strength = dark ? 0.13 : 0.09;
    // Glows scale with the longer side: a 1000 x 600 page gives 550, so the first two are 550 px
    // across and the third 440.
    const qreal big = std::max(rect.width(), rect.height()) * 0.55;
    // Near the top-right corner, the bottom-left corner and in the upper left area.
    paintGlow(painter, QPointF(rect.right() - big * 0.1, rect.top() + big * 0.05), big, colors.brandBlue, strength);
    paintGlow(painter, QPointF(rect.left() + big * 0.05, rect.bottom() - big * 0.05), big, QColor::fromRgba(0xFF8B5CF6),
              strength);
    paintGlow(painter, QPointF(rect.left() + rect.width() * 0.22, rect.top() + rect.height() * 0.2), big * 0.8,
              QColor::fromRgba(0xFF38BDF8), strength * 0.75);
}

QRect placeInCard(const QRect &card, int start, int top, int width, int height, Qt::LayoutDirection direction)
{
    // Only the horizontal place is mirrored. In a card 200 px wide at left 0, a box with `start`
    // 10 and `width` 30 sits at 10, or at 160 in right-to-left.
    return QStyle::visualRect(direction, card, QRect(card.left() + start, card.top() + top, width, height));
}

void paintItemCard(QPainter &painter, const QRect &card, qreal maxRadius, const QPen &border,
                   const std::function<void()> &inside)
{
    const AppTheme &theme = AppTheme::current();
    const qreal radius = std::min<qreal>(theme.radius, maxRadius);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, theme.shared().cardSurface);
    if (inside) {
        // Restoring drops the clip and whatever `inside` changed on the painter. The border then
        // comes last, over that painting and with its outer half uncut.
        painter.save();
        painter.setClipPath(shape);
        inside();
        painter.restore();
    }
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void paintCardGlow(QPainter &painter, const QRect &card, const QPointF &centre, qreal radius, const QColor &color,
                   qreal opacity)
{
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, withOpacity(color, opacity));
    glow.setColorAt(1, withOpacity(color, 0));
    // Fills the whole rectangle, square corners included, so a rounded card needs a clip such as
    // the one around `inside` in paintItemCard(). Past `radius` the gradient stays transparent.
    painter.fillRect(card, glow);
}

} // namespace corvane
