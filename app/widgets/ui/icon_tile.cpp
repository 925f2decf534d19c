/*
 * Paints a rounded square with a single glyph centred on it. The setters only store what to draw
 * and ask for a repaint; paintEvent() lays down the background first and the glyph over it. Icon
 * and emoji replace each other, and a gradient covers the plain fill until setFill() removes it.
 */
#include "widgets/ui/icon_tile.h"

#include "widgets/ui/emoji_glyph.h"
#include "widgets/ui/material_icon.h"

#include <QPainter>

namespace corvane {

QLinearGradient brandGradient()
{
    QLinearGradient g(0, 0, 1, 1);
    // In object mode the coordinates run from 0 to 1 across the painted shape, so the gradient
    // goes corner to corner at any tile size.
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, QColor::fromRgba(0xFF5B8CFF));
    g.setColorAt(1, QColor::fromRgba(0xFF7C63F4));
    return g;
}

IconTile::IconTile(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_radius(side * 0.3)
{
    setFixedSize(side, side);
}

void IconTile::setIcon(const QString &name, const QColor &color)
{
    m_icon = name;
    m_emoji.clear();
    m_color = color;
    update();
}

void IconTile::setEmoji(const QString &emoji, const QColor &color)
{
    m_emoji = emoji;
    m_icon.clear();
    m_color = color;
    update();
}

void IconTile::setFill(const QColor &fill)
{
    m_fill = fill;
    m_gradient.reset();
    update();
}

void IconTile::setGradient(const QLinearGradient &gradient)
{
    m_gradient = gradient;
    update();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_gradient)
        painter.setBrush(*m_gradient);
    else
        painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // With a side of 50 and the default scale of 0.52 the glyph is 26 wide and starts 12 from each
    // edge.
    const qreal glyph = m_side * m_scale;
    const QRectF box((m_side - glyph) / 2, (m_side - glyph) / 2, glyph, glyph);
    if (!m_emoji.isEmpty())
        paintEmoji(painter, box, m_emoji, m_color);
    else if (!m_icon.isEmpty())
        materialIcon(m_icon, m_color, int(glyph)).paint(&painter, box.toRect());
}

} // namespace corvane
