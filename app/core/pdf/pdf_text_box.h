#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane {

// How one line of text sits in its box. Sizes are in the painter's units
// (points on a PDF page, logical pixels on screen).
struct PdfTextStyle
{
    QString family;
    double size = 12;
    bool bold = false;
    // Extra weight for screens that want more than bold.
    QFont::Weight boldWeight = QFont::Bold;
    QColor color = Qt::black;
    double letterSpacing = 0;
    // Where the line sits in the box; always taken as absolute (left is left).
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Scale the text down (never up) until it fits the box's width and height.
    bool autoFit = true;
    // The paragraph direction; auto follows the first strong character, so an
    // Arabic value is shaped and ordered right to left.
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

// One line of text in a box, shaped by Qt (Arabic joined, bidirectional runs
// ordered), clipped to the box. The same code paints PDF pages and screens.
class PdfTextBox
{
public:
    static void draw(QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style);
    // The font `draw` uses for the style on the painter's device, at `scale`.
    static QFont font(const QPainter &painter, const PdfTextStyle &style, double scale = 1.0);
    // The factor (at most 1) that makes the text fit the box.
    static double fitScale(const QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style);
};

} // namespace corvane
