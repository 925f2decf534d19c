#include "core/pdf/pdf_text_box.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace corvane {

QFont PdfTextBox::font(const QPainter &painter, const PdfTextStyle &style, double scale)
{
    QFont font(style.family);
    // Sizes are in painter units; a point is 1/72 inch of the device.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    const double units = std::max(0.01, style.size * scale);
    font.setPointSizeF(units * 72.0 / std::max(1, dpi));
    font.setWeight(style.bold ? style.boldWeight : QFont::Normal);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing * scale);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double PdfTextBox::fitScale(const QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return 1.0;
    const QFontMetricsF metrics(font(painter, style), painter.device());
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    double scale = 1.0;
    if (width > box.width())
        scale = std::min(scale, box.width() / width);
    if (height > box.height())
        scale = std::min(scale, box.height() / height);
    return std::max(scale, 0.01);
}

void PdfTextBox::draw(QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return;
    const double scale = style.autoFit ? fitScale(painter, box, text, style) : 1.0;
    QTextOption option(style.alignment | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    Qt::LayoutDirection direction = style.direction;
    if (direction == Qt::LayoutDirectionAuto)
        direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setFont(font(painter, style, scale));
    painter.setPen(style.color);
    painter.drawText(box, text, option);
    painter.restore();
}

} // namespace corvane
