/*
 * Lays out and draws the pieces of a PDF page: text, simple shapes, segmented bars, and stacks and
 * rows that nest other blocks. A container hands each child a width to measure, then a rectangle
 * to paint in; painting measures again, because the painter's device or width may differ from the
 * earlier call. Block sizes are in page units, while text is laid out in units multiplied by
 * PdfFonts::textScale and divided back afterwards. Text blocks keep their last measurement, and on
 * a recording page fonts are shared through the recorder.
 */
#include "core/pdf/pdf_blocks.h"

#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_glyph_text.h"
#include "core/pdf/pdf_text_recorder.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QTextOption optionFor(const PdfParagraphStyle &style, bool wrap)
{
    // AlignAbsolute keeps left and right physical, so right-to-left text does not swap them.
    // Vertical centring is only for the single line, since layOut places wrapped lines itself.
    QTextOption option(style.alignment | Qt::AlignAbsolute | (wrap ? Qt::Alignment() : Qt::AlignVCenter));
    option.setTextDirection(style.direction);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// Lays the paragraph out at `width`, each line centred in its line height;
// the lines' total height.
double layOut(QTextLayout &layout, double width, int maxLines, double lineHeight)
{
    double y = 0;
    layout.beginLayout();
    // A maxLines of zero or less means no limit; text past a positive limit gets no line and is
    // dropped.
    for (int n = 0; maxLines <= 0 || n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A line taller than its slot gets a negative shift: height 14 in a line height of 12
        // starts 1 above the slot and ends 1 below it.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}

} // namespace

PdfTextBlock::PdfTextBlock(QString text, PdfParagraphStyle style)
    : m_text(std::move(text))
    , m_style(std::move(style))
{
    // A line break inside a value would be drawn as an unknown glyph on one
    // line; in a paragraph it starts a new line.
    if (!m_style.wrap)
        m_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    else
        m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

QFont PdfTextBlock::fontFor(const PdfParagraphStyle &style, const QPaintDevice *device)
{
    const double scale = PdfFonts::textScale(device);
    // Rounding comes after scaling, so size 9.3 at scale 10 gives 93 pixels and keeps its
    // fraction. The lower bounds keep a zero or negative size from reaching setPixelSize, which
    // needs a positive value.
    const int pixelSize = std::max(1, int(std::lround(std::max(0.1, style.size) * scale)));
    // On a recording PDF page the font of a style is made once for the
    // document, for its device (layouts on the device then share it).
    PdfTextRecorder *recorder = PdfTextRecorder::of(device);
    QString key;
    if (recorder) {
        const QChar separator(0x1F);
        // The key must name every property that differs between fonts made below, or two styles
        // would share one font. The control character keeps neighbouring parts from running
        // together.
        key = style.family + separator + style.fallbacks.join(separator) + separator + QString::number(pixelSize) +
              separator + QString::number(int(style.bold));
        if (std::optional<QFont> known = recorder->font(key))
            return *known;
    }
    QFont font(style.family);
    if (!style.fallbacks.isEmpty())
        font.setFamilies(QStringList{style.family} + style.fallbacks);
    font.setPixelSize(pixelSize);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (recorder) {
        font = QFont(font, device);
        recorder->addFont(key, font);
    }
    return font;
}

// Returns the unwrapped advance in scaled units and fills m_shaped for the painting shortcut. The
// cache compares only the device, which is enough because callers pass the font that fontFor gives
// for this style and device. A null device is measured on every call.
double PdfTextBlock::natural(const QPaintDevice *device, const QFont &font)
{
    if (device != m_naturalDevice || !device) {
        m_shaped.reset();
        if (!m_text.contains(QChar::LineSeparator)) {
            // On a PDF page the line is shaped once: the same text in the
            // same font elsewhere in the document is not shaped again.
            const QChar separator(0x1F);
            // Whatever changes the shaping has to be in this key. Bold needs no separator before
            // the direction, as it is a single digit.
            const QString key = m_text + separator + m_style.family + separator + m_style.fallbacks.join(separator) +
                                separator + QString::number(font.pixelSize()) + separator +
                                QString::number(int(m_style.bold)) + QString::number(int(m_style.direction));
            m_shaped = PdfGlyphText::shaped(device, key, m_text, font, m_style.direction);
        }
        // Without a shaped line, as for text with line breaks, the advance comes from font
        // metrics.
        if (m_shaped) {
            m_natural = m_shaped->advance;
        } else {
            const QFontMetricsF metrics(font, const_cast<QPaintDevice *>(device));
            m_natural = metrics.horizontalAdvance(m_text);
        }
        m_naturalDevice = device;
    }
    return m_natural;
}

double PdfTextBlock::naturalWidth(const QPaintDevice *device)
{
    // Adding 0.5 before rounding up leaves at least half a unit spare, so a cell of this width
    // does not elide its text over a rounding difference: 40.2 becomes 41 and 40.6 becomes 42.
    return std::ceil(natural(device, fontFor(m_style, device)) / PdfFonts::textScale(device) + 0.5);
}

double PdfTextBlock::measure(const QPaintDevice *device, double width)
{
    // The height, m_oneLine and m_advance are set together for one device and width, so a match
    // means that all of them still hold.
    if (device == m_device && width == m_width)
        return m_height;
    m_device = device;
    m_width = width;
    const double scale = PdfFonts::textScale(device);
    const QFont font = fontFor(m_style, device);
    // The advance is measured once: painting a line that fits needs it too.
    if (m_text.isEmpty() || m_text.contains(QChar::LineSeparator))
        m_advance = -1;
    else
        m_advance = natural(device, font);
    // The advance is in scaled units, so the width is scaled too: an advance of 900 fits a width
    // of 100 at scale 10. A paragraph limited to one line takes this path even when it is too
    // wide, and paint then elides it.
    m_oneLine =
        !m_style.wrap || m_style.maxLines == 1 || m_text.isEmpty() || (m_advance >= 0 && m_advance <= width * scale);
    const double lineHeight = m_style.size * m_style.lineHeight;
    if (m_oneLine) {
        m_height = lineHeight;
    } else {
        QTextLayout layout(m_text, font, const_cast<QPaintDevice *>(device));
        layout.setTextOption(optionFor(m_style, true));
        // The layout runs in scaled units and the sum is divided back: three lines of line height
        // 12 give 36 at whatever scale.
        m_height = layOut(layout, width * scale, m_style.maxLines, lineHeight * scale) / scale;
    }
    return m_height;
}

// Splits the paragraph into one block per laid-out line. It uses the same options, width and line
// limit as measure, so the breaks fall in the same places.
QList<PdfBlockPtr> PdfTextBlock::lines(const QPaintDevice *device, double width) const
{
    const double scale = PdfFonts::textScale(device);
    QTextLayout layout(m_text, fontFor(m_style, device), const_cast<QPaintDevice *>(device));
    layout.setTextOption(optionFor(m_style, true));
    layOut(layout, width * scale, m_style.maxLines, m_style.size * m_style.lineHeight * scale);
    QList<PdfBlockPtr> out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QString text = m_text.mid(line.textStart(), line.textLength());
        // The separator that ended the line belongs to its text range; left in, it would start a
        // second, empty line in the new block.
        while (text.endsWith(QChar::LineSeparator))
            text.chop(1);
        PdfParagraphStyle style = m_style;
        // The limit was already applied to the whole paragraph, so the single lines carry none.
        style.maxLines = 0;
        out.append(std::make_shared<PdfTextBlock>(text, style));
    }
    return out;
}

// Takes one of three routes: a line that was shaped and fits is drawn directly, another single
// line is elided if needed, and the rest is laid out as a paragraph.
void PdfTextBlock::paint(QPainter &painter, const QRectF &rect)
{
    if (m_text.isEmpty())
        return;
    const QPaintDevice *device = painter.device();
    // Brings m_oneLine, m_advance and m_shaped up to date for this painter's device before they
    // are used below.
    measure(device, rect.width());
    const double scale = PdfFonts::textScale(device);
    const QRectF r(rect.topLeft() * scale, rect.size() * scale);
    if (m_oneLine && m_shaped && m_advance >= 0 && m_advance <= r.width()) {
        // Centred on the line's height (the glyphs may reach past it) and
        // placed in the box's width as the paragraph aligns it, without a
        // change of the painter's state.
        const PdfShapedLine &line = *m_shaped;
        // A negative value shrinks the box instead: a font height of 12 in a row of 20 gives -8,
        // taking 4 off the top and bottom around the same centre.
        const double extra = line.fontHeight - r.height();
        const QRectF box = r.adjusted(0, -extra / 2, 0, extra / 2);
        double x = box.left();
        // Left is the default and also serves justified text. The text direction plays no part, as
        // the alignment is physical.
        if (m_style.alignment & Qt::AlignRight)
            x += box.width() - line.advance;
        else if (m_style.alignment & Qt::AlignHCenter)
            x += (box.width() - line.advance) / 2;
        PdfGlyphText::draw(painter, line.plan, QPointF(x, box.top() + (box.height() - line.height) / 2), scale,
                           m_style.color);
        return;
    }
    const QFont font = fontFor(m_style, device);
    painter.save();
    // From here on coordinates are in scaled units: at scale 10 an x of 5 becomes 50 in `r`, and
    // this transform brings it back to 5.
    painter.scale(1 / scale, 1 / scale);
    painter.setPen(m_style.color);
    painter.setFont(font);
    if (m_oneLine) {
        const QFontMetricsF metrics(font, painter.device());
        QString line = m_text;
        // An unknown advance also goes through eliding, which covers text with line breaks that is
        // limited to one line.
        if (m_advance < 0 || m_advance > r.width())
            line = metrics.elidedText(line, Qt::ElideRight, r.width());
        // Centred on the line's height; the glyphs may reach past it.
        const double extra = metrics.height() - r.height();
        const QRectF box = r.adjusted(0, -extra / 2, 0, extra / 2);
        // A recording page needs the glyphs themselves, so the line goes through a layout;
        // elsewhere drawText is enough.
        if (PdfTextRecorder::of(painter.device())) {
            QTextLayout layout(line, font, painter.device());
            layout.setTextOption(optionFor(m_style, false));
            // The glyphs are taken from the layout as it shaped them.
            layout.setCacheEnabled(true);
            layout.beginLayout();
            QTextLine textLine = layout.createLine();
            textLine.setLineWidth(box.width());
            layout.endLayout();
            const QPointF origin(box.left(), box.top() + (box.height() - textLine.height()) / 2);
            PdfGlyphText::drawLine(painter, layout, textLine, origin);
        } else {
            painter.drawText(box, line, optionFor(m_style, false));
        }
    } else {
        QTextLayout layout(m_text, font, painter.device());
        layout.setTextOption(optionFor(m_style, true));
        layout.setCacheEnabled(true);
        // Width, limit and line height must match those in measure, or the painted lines would not
        // fill the height reported to the container.
        layOut(layout, r.width(), m_style.maxLines, m_style.size * m_style.lineHeight * scale);
        // Each line already carries its vertical position from layOut, so all of them share one
        // origin.
        for (int i = 0; i < layout.lineCount(); ++i)
            PdfGlyphText::drawLine(painter, layout, layout.lineAt(i), r.topLeft());
    }
    painter.restore();
}

// A width of zero or less counts as not given: a dot then takes its height as width, other shapes
// get 0.
PdfShapeBlock::PdfShapeBlock(Shape shape, double height, QColor color, double width)
    : m_shape(shape)
    , m_height(height)
    , m_color(color)
    , m_width(width > 0 ? width : (shape == Shape::dot ? height : 0))
{}

void PdfShapeBlock::paint(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    if (m_shape == Shape::dot) {
        // The diameter is capped by the offered width, so a dot of height 8 in a width of 5 is
        // drawn 5 across, still centred.
        const double d = std::min(m_height, rect.width());
        painter.drawEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
    } else {
        painter.drawRect(rect);
    }
    painter.restore();
}

PdfBarBlock::PdfBarBlock(QList<Segment> segments, double height, QColor track, int totalParts,
                         Qt::LayoutDirection direction)
    : m_segments(std::move(segments))
    , m_height(height)
    , m_track(track)
    , m_totalParts(totalParts)
    , m_direction(direction)
{}

void PdfBarBlock::paint(QPainter &painter, const QRectF &rect)
{
    // The bar keeps its own height at the top of the rectangle, even when a row stretches it.
    const QRectF bar(rect.x(), rect.y(), rect.width(), m_height);
    QPainterPath track;
    track.addRoundedRect(bar, m_height / 2, m_height / 2);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillPath(track, m_track);
    // With a given total the rest of the track stays visible: parts 30 and 20 of 100 on a width of
    // 200 take 60 and 40. Without one the sum 50 is the total, and they take 120 and 80. The wide
    // type keeps the sum from overflowing.
    qint64 total = m_totalParts;
    if (total <= 0) {
        // Negative parts count as nothing, in step with the skip in the drawing loop.
        for (const Segment &s : m_segments)
            total += std::max(0, s.parts);
    }
    // A total of zero leaves the bare track and avoids dividing by zero.
    if (total > 0) {
        // The clip gives the square segments the track's rounded ends and cuts off parts beyond
        // the total; intersecting keeps a clip set by the caller in force.
        painter.setClipPath(track, Qt::IntersectClip);
        double offset = 0;
        for (const Segment &s : m_segments) {
            if (s.parts <= 0)
                continue;
            const double w = bar.width() * double(s.parts) / double(total);
            const double x = m_direction == Qt::RightToLeft ? bar.right() - offset - w : bar.left() + offset;
            painter.fillRect(QRectF(x, bar.top(), w, bar.height()), s.color);
            offset += w;
        }
    }
    painter.restore();
}

PdfStackBlock::PdfStackBlock(PdfBoxStyle box)
    : m_box(box)
{}

PdfStackBlock &PdfStackBlock::add(PdfBlockPtr block, double gapAfter)
{
    m_children.append({std::move(block), gapAfter, 0});
    return *this;
}

PdfStackBlock &PdfStackBlock::gap(double height)
{
    // Gaps are stored on the child before them, so a leading gap needs an empty child to carry it.
    if (m_children.isEmpty())
        m_children.append({std::make_shared<PdfSpacerBlock>(0), height, 0});
    else
        m_children.last().gapAfter += height;
    return *this;
}

// The gap after the last child counts too. With paddingY 6, children of 10 and 20 and a gap of 4
// between them, the height is 12 + 10 + 4 + 20 = 46.
double PdfStackBlock::measure(const QPaintDevice *device, double width)
{
    const double inner = std::max(0.0, width - 2 * m_box.paddingX);
    double height = 2 * m_box.paddingY;
    for (Child &c : m_children) {
        c.height = c.block->measure(device, inner);
        height += c.height + c.gapAfter;
    }
    return height;
}

void PdfStackBlock::paintBox(QPainter &painter, const QRectF &rect) const
{
    if (m_box.fill.alpha() == 0 && m_box.border.alpha() == 0)
        return;
    painter.save();
    painter.setBrush(m_box.fill.alpha() ? QBrush(m_box.fill) : QBrush(Qt::NoBrush));
    if (m_box.border.alpha()) {
        QPen pen(m_box.border, m_box.borderWidth);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    // A pen draws half its width on each side of the path, so a border of 2 moves the path in by 1
    // and stays inside the rectangle.
    const double inset = m_box.border.alpha() ? m_box.borderWidth / 2 : 0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    if (m_box.radius > 0)
        painter.drawRoundedRect(r, m_box.radius, m_box.radius);
    else
        painter.drawRect(r);
    painter.restore();
}

void PdfStackBlock::paint(QPainter &painter, const QRectF &rect)
{
    paintBox(painter, rect);
    const double inner = std::max(0.0, rect.width() - 2 * m_box.paddingX);
    double y = rect.top() + m_box.paddingY;
    for (Child &c : m_children) {
        // The child's height must be known for this width before its rectangle and the next
        // child's position can be set.
        c.height = c.block->measure(painter.device(), inner);
        c.block->paint(painter, QRectF(rect.left() + m_box.paddingX, y, inner, c.height));
        y += c.height + c.gapAfter;
    }
}

double PdfStackBlock::naturalWidth(const QPaintDevice *device)
{
    double width = 0;
    for (Child &c : m_children)
        width = std::max(width, c.block->naturalWidth(device));
    return width + 2 * m_box.paddingX;
}

PdfRowBlock::PdfRowBlock(double spacing, Qt::LayoutDirection direction, Qt::Alignment vertical)
    : m_spacing(spacing)
    , m_direction(direction)
    , m_vertical(vertical)
{}

PdfRowBlock &PdfRowBlock::fixed(PdfBlockPtr block, double width)
{
    m_cells.append({std::move(block), Kind::fixed, width});
    return *this;
}

PdfRowBlock &PdfRowBlock::content(PdfBlockPtr block)
{
    m_cells.append({std::move(block), Kind::content, 0});
    return *this;
}

PdfRowBlock &PdfRowBlock::flex(PdfBlockPtr block, double weight)
{
    m_cells.append({std::move(block), Kind::flex, weight});
    return *this;
}

// Shares out the row in order: spacing, fixed and content cells first, then the remainder to flex
// cells by weight. With width 200, spacing 10, a fixed cell of 40 and flex weights 1 and 3, 140 is
// left and splits into 35 and 105.
void PdfRowBlock::widths(const QPaintDevice *device, double width)
{
    // The clamp keeps an empty row from counting a spacing of minus one.
    double left = width - m_spacing * double(std::max<qsizetype>(0, m_cells.size() - 1));
    double weights = 0;
    for (Cell &c : m_cells) {
        if (c.kind == Kind::fixed)
            c.width = c.value;
        else if (c.kind == Kind::content)
            c.width = c.block->naturalWidth(device);
        else
            weights += c.value;
        if (c.kind != Kind::flex)
            left -= c.width;
    }
    if (left < 0) {
        // Content cells give way first, so fixed labels keep their column.
        for (Cell &c : m_cells) {
            if (c.kind == Kind::content && left < 0) {
                // Cells shrink from the first on: when 30 is missing, content cells of 20 and 50
                // become 0 and 40.
                const double cut = std::min(c.width, -left);
                c.width -= cut;
                left += cut;
            }
        }
    }
    for (Cell &c : m_cells) {
        // Zero weights would divide by zero, and a shortage that content cells could not cover
        // leaves flex cells at 0.
        if (c.kind == Kind::flex)
            c.width = weights > 0 ? std::max(0.0, left) * c.value / weights : 0;
    }
}

double PdfRowBlock::measure(const QPaintDevice *device, double width)
{
    // Widths come first because a text cell's height depends on where its lines wrap.
    widths(device, width);
    double height = 0;
    for (Cell &c : m_cells) {
        c.height = c.block->measure(device, c.width);
        height = std::max(height, c.height);
    }
    return height;
}

void PdfRowBlock::paint(QPainter &painter, const QRectF &rect)
{
    // Sets each cell's width and height for this device, which the loop below relies on.
    measure(painter.device(), rect.width());
    double offset = 0;
    for (Cell &c : m_cells) {
        // In a right-to-left row the first cell sits at the right edge and later ones follow
        // leftwards.
        const double x = m_direction == Qt::RightToLeft ? rect.right() - offset - c.width : rect.left() + offset;
        double y = rect.top();
        double height = c.height;
        // Justify stretches each cell to the row's height; the other modes keep the cell's own
        // height and move it, so 10 in a row of 30 starts 10 down when centred.
        if (m_vertical & Qt::AlignJustify)
            height = rect.height();
        else if (m_vertical & Qt::AlignVCenter)
            y += (rect.height() - c.height) / 2;
        else if (m_vertical & Qt::AlignBottom)
            y += rect.height() - c.height;
        c.block->paint(painter, QRectF(x, y, c.width, height));
        offset += c.width + m_spacing;
    }
}

double PdfRowBlock::naturalWidth(const QPaintDevice *device)
{
    double width = m_spacing * double(std::max<qsizetype>(0, m_cells.size() - 1));
    for (Cell &c : m_cells)
        width += c.kind == Kind::fixed ? c.value : c.block->naturalWidth(device);
    return width;
}

} // namespace corvane
