#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <Qt>

#include <functional>

class QPainter;
class QPen;
class QRect;
class QWidget;

namespace corvane {

// How one rounded surface looks: fill, optional border and elevation. Every
// card, tile, banner and sheet panel of the screens is painted from one of these.
struct Surface
{
    QColor fill;
    QColor border; // no border while invalid
    qreal radius = 0;
    qreal borderWidth = 1;
    bool elevated = false; // a soft drop shadow under it

    // The theme's card: card surface, outline border, the card radius (or `radius`), elevated.
    static Surface card(qreal radius = -1);
    // A flat box tinted with `tint` (banners, hints): a faint fill and a stronger border,
    // the input radius unless `radius` is given.
    static Surface tinted(const QColor &tint, qreal radius = -1);
    // A flat outlined tile: `fill` over the theme's outline border.
    static Surface outlined(const QColor &fill, qreal radius);
};

// Paints `surface` over `rect` (shadow, fill, then the border inside the rectangle).
void paintSurface(QPainter &painter, const QRectF &rect, const Surface &surface);
// Paints `surface` over the whole of `widget`; for paintEvent.
void paintSurface(QWidget *widget, const Surface &surface);

// A soft drop shadow under a rounded rectangle.
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, bool dark);
// A faint circular glow of `color` around `centre` that fades to transparent.
void paintGlow(QPainter &painter, const QPointF &centre, qreal diameter, const QColor &color, qreal opacity);
// The page background of a screen: the page colour and three large soft glows.
void paintPageBackground(QPainter &painter, const QRectF &rect, bool dark);
QPainterPath roundedPath(const QRectF &rect, qreal radius);

// A box inside a painted card, `start` from the card's leading edge (its
// right in right-to-left), mirrored through QStyle::visualRect.
QRect placeInCard(const QRect &card, int start, int top, int width, int height, Qt::LayoutDirection direction);
// The card of a painted list item (the delegates of the card lists): the
// theme's card surface with the theme radius (at most `maxRadius`), what
// `inside` paints clipped to it (an accent edge, a glow), then `border`.
// The painter's pen and brush are changed.
void paintItemCard(QPainter &painter, const QRect &card, qreal maxRadius, const QPen &border,
                   const std::function<void()> &inside = {});
// A radial glow of `color` filling `card` from `centre`, fading out at `radius`.
void paintCardGlow(QPainter &painter, const QRect &card, const QPointF &centre, qreal radius, const QColor &color,
                   qreal opacity);

} // namespace corvane
