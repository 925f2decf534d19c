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

bool lineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator: return true;
    default: return false;
    }
}

// The text as the one line a box holds: a line break typed into it (a
// value, a prefix) is a blank between the words it parted, never nothing,
// which would join them; one beside a blank, or at either end, goes.
QString oneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), lineBreak))
        return text;
    QString out;
    out.reserve(text.size());
    bool pending = false;
    for (const QChar c : text) {
        if (lineBreak(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.isEmpty() && !out.back().isSpace() && !c.isSpace())
            out += QLatin1Char(' ');
        pending = false;
        out += c;
    }
    return out;
}

} // namespace

QFont PdfTextBox::font(const QPaintDevice *device, const PdfTextStyle &style, double size)
{
    const double scale = PdfFonts::textScale(device);
    // On a recording PDF page the font of a style at a size is made once
    // for the document, for its device (measuring and layouts share it).
    PdfTextRecorder *recorder = PdfTextRecorder::of(device);
    QString key;
    if (recorder) {
        const QChar separator(0x1F);
        key = QStringLiteral("box") + separator + style.family + separator + style.fallbacks.join(separator) +
              separator + QString::number(textUnits(size, scale)) + separator + QString::number(int(style.bold)) +
              separator + QString::number(int(style.boldWeight)) + separator +
              QString::number(style.letterSpacing, 'g', 17) + separator + QString::number(style.size, 'g', 17) +
              separator + QString::number(size, 'g', 17);
        if (std::optional<QFont> known = recorder->font(key))
            return *known;
    }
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
    if (recorder) {
        font = QFont(font, device);
        recorder->addFont(key, font);
    }
    return font;
}

double PdfTextBox::width(const QPaintDevice *device, const QString &text, const PdfTextStyle &style, double size)
{
    const QFontMetricsF metrics(font(device, style, size), const_cast<QPaintDevice *>(device));
    return metrics.horizontalAdvance(oneLine(text)) / PdfFonts::textScale(device);
}

double PdfTextBox::fittedSize(const QPaintDevice *device, const QRectF &box, const QString &text,
                              const PdfTextStyle &style)
{
    bool fits = false;
    return fitted(device, box, oneLine(text), style, fits);
}

double PdfTextBox::fitted(const QPaintDevice *device, const QRectF &box, const QString &text, const PdfTextStyle &style,
                          bool &fits)
{
    const double scale = PdfFonts::textScale(device);
    int units = textUnits(style.size, scale);
    fits = false;
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return units / scale;
    const double boxWidth = box.width() * scale;
    const double boxHeight = box.height() * scale;
    // Scaling is near linear; a step or two settles what rounding leaves over.
    for (int step = 0; step < 12; ++step) {
        const QFontMetricsF metrics(font(device, style, units / scale), const_cast<QPaintDevice *>(device));
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        fits = w <= boxWidth && h <= boxHeight;
        if (fits || !style.autoFit || units <= 1)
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

struct PdfTextBoxCache::Entry
{
    double size = 0;
    bool fits = false;
    double y = 0; // the line's origin under the box's top, in text units
    PdfGlyphText::Plan plan;
};

PdfTextBoxCache::PdfTextBoxCache() = default;
PdfTextBoxCache::~PdfTextBoxCache() = default;

void PdfTextBox::draw(QPainter &painter, const QRectF &box, const QString &typed, const PdfTextStyle &style,
                      PdfTextBoxCache *cache)
{
    const QString text = oneLine(typed);
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return;
    const QPaintDevice *device = painter.device();
    const double scale = PdfFonts::textScale(device);
    const QRectF r(box.topLeft() * scale, box.size() * scale);
    QTextOption option(style.alignment | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    Qt::LayoutDirection direction = style.direction;
    if (direction == Qt::LayoutDirectionAuto)
        direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    const bool recording = PdfTextRecorder::of(device) != nullptr;
    // Fits and lays the line out: as drawText sets one line, aligned in the
    // box's width, placed at the box's top, middle or bottom.
    const auto layOut = [&] {
        auto entry = std::make_shared<PdfTextBoxCache::Entry>();
        entry->size = fitted(device, box, text, style, entry->fits);
        if (recording) {
            QTextLayout layout(text, font(device, style, entry->size), const_cast<QPaintDevice *>(device));
            layout.setTextOption(option);
            // The glyphs are taken from the layout as it shaped them.
            layout.setCacheEnabled(true);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(r.width());
            layout.endLayout();
            if (style.alignment & Qt::AlignVCenter)
                entry->y = (r.height() - line.height()) / 2;
            else if (style.alignment & Qt::AlignBottom)
                entry->y = r.height() - line.height();
            entry->plan = PdfGlyphText::plan(layout, line);
        }
        return entry;
    };
    std::shared_ptr<const PdfTextBoxCache::Entry> entry;
    if (cache && recording) {
        const QChar separator(0x1F);
        const QString key =
            text + separator + style.family + separator + style.fallbacks.join(separator) + separator +
            QString::number(style.size, 'g', 17) + separator + QString::number(int(style.bold)) +
            QString::number(int(style.boldWeight)) + separator + QString::number(style.letterSpacing, 'g', 17) +
            separator + QString::number(int(style.alignment)) + QString::number(int(style.autoFit)) +
            QString::number(int(direction)) + separator + QString::number(box.width(), 'g', 17) + separator +
            QString::number(box.height(), 'g', 17) + separator + QString::number(scale, 'g', 17);
        entry = cache->m_entries.value(key);
        if (!entry) {
            entry = layOut();
            cache->m_entries.insert(key, entry);
        }
    } else {
        entry = layOut();
    }
    if (recording && entry->fits) {
        // Drawn without a change of the painter's state, which a PDF page
        // writes out.
        PdfGlyphText::draw(painter, entry->plan, QPointF(r.left(), r.top() + entry->y), scale, style.color);
        return;
    }
    painter.save();
    // Text that fits its box needs no clip: on a PDF page every clip is
    // written again at each change of state after it.
    if (!entry->fits)
        painter.setClipRect(box, Qt::IntersectClip);
    painter.scale(1 / scale, 1 / scale);
    painter.setPen(style.color);
    if (recording) {
        PdfGlyphText::draw(painter, entry->plan, QPointF(r.left(), r.top() + entry->y));
    } else {
        painter.setFont(font(device, style, entry->size));
        painter.drawText(r, text, option);
    }
    painter.restore();
}

} // namespace corvane
