#include "core/pdf/pdf_text_box.h"

#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_glyph_text.h"
#include "core/pdf/pdf_text_recorder.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Text units for `size` painter units: whole units, at least one.
int textUnits(double size, double scale)
{
    return std::max(1, int(std::lround(size * scale)));
}

// Qt widens absolute letter spacing by the device's resolution over the
// screen's; the factor that turns wanted device units into what to set.
double spacingFactor(const QFont &font, const QPaintDevice *device)
{
    QFont probe = font;
    probe.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const double plain =
        QFontMetricsF(probe, const_cast<QPaintDevice *>(device)).horizontalAdvance(QStringLiteral("MM"));
    probe.setLetterSpacing(QFont::AbsoluteSpacing, 64);
    const double spaced =
        QFontMetricsF(probe, const_cast<QPaintDevice *>(device)).horizontalAdvance(QStringLiteral("MM"));
    const double perUnit = (spaced - plain) / 2 / 64;
    return perUnit > 0 ? 1.0 / perUnit : 1.0;
}

} // namespace

QFont PdfTextBox::font(const QPaintDevice *device, const PdfTextStyle &style, double size)
{
    const double scale = PdfFonts::textScale(device);
    QFont font(style.family);
    if (!style.fallbacks.isEmpty())
        font.setFamilies(QStringList{style.family} + style.fallbacks);
    font.setPixelSize(textUnits(size, scale));
    font.setWeight(style.bold ? style.boldWeight : QFont::Normal);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (style.letterSpacing != 0 && style.size > 0) {
        // Spacing scales with the size the text is set at.
        const double wanted = style.letterSpacing * size / style.size * scale;
        font.setLetterSpacing(QFont::AbsoluteSpacing, wanted * spacingFactor(font, device));
    }
    return font;
}

double PdfTextBox::width(const QPaintDevice *device, const QString &text, const PdfTextStyle &style, double size)
{
    const QFontMetricsF metrics(font(device, style, size), const_cast<QPaintDevice *>(device));
    return metrics.horizontalAdvance(text) / PdfFonts::textScale(device);
}

double PdfTextBox::fittedSize(const QPaintDevice *device, const QRectF &box, const QString &text,
                              const PdfTextStyle &style)
{
    const double scale = PdfFonts::textScale(device);
    int units = textUnits(style.size, scale);
    if (!style.autoFit || text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return units / scale;
    const double boxWidth = box.width() * scale;
    const double boxHeight = box.height() * scale;
    // Scaling is near linear; a step or two settles what rounding leaves over.
    for (int step = 0; step < 12 && units > 1; ++step) {
        const QFontMetricsF metrics(font(device, style, units / scale), const_cast<QPaintDevice *>(device));
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        if (w <= boxWidth && h <= boxHeight)
            break;
        double factor = 1.0;
        if (w > boxWidth)
            factor = std::min(factor, boxWidth / w);
        if (h > boxHeight)
            factor = std::min(factor, boxHeight / h);
        units = std::clamp(int(std::floor(units * factor)), 1, units - 1);
    }
    return units / scale;
}

void PdfTextBox::draw(QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return;
    const QPaintDevice *device = painter.device();
    const double scale = PdfFonts::textScale(device);
    const double size = fittedSize(device, box, text, style);
    QTextOption option(style.alignment | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    Qt::LayoutDirection direction = style.direction;
    if (direction == Qt::LayoutDirectionAuto)
        direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.scale(1 / scale, 1 / scale);
    const QFont face = font(device, style, size);
    painter.setFont(face);
    painter.setPen(style.color);
    const QRectF r(box.topLeft() * scale, box.size() * scale);
    if (PdfTextRecorder::of(device)) {
        // As drawText sets one line: aligned in the box's width, placed at the
        // box's top, middle or bottom.
        QTextLayout layout(text, face, const_cast<QPaintDevice *>(device));
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(r.width());
        layout.endLayout();
        double y = r.top();
        if (style.alignment & Qt::AlignVCenter)
            y += (r.height() - line.height()) / 2;
        else if (style.alignment & Qt::AlignBottom)
            y += r.height() - line.height();
        PdfGlyphText::drawLine(painter, layout, line, QPointF(r.left(), y));
    } else {
        painter.drawText(r, text, option);
    }
    painter.restore();
}

} // namespace corvane
