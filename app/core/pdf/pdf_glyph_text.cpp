#include "core/pdf/pdf_glyph_text.h"

#include "core/pdf/pdf_text_recorder.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

struct Glyph
{
    QRawFont font;
    quint32 index = 0;
    QPointF position;
    double advance = 0;
    int owner = -1; // index into the line's characters
};

// Bidirectional formatting characters and other characters drawn with no
// glyph. A line break inside a paragraph ends its line and stands for
// nothing on it: the readers break the line there themselves.
bool invisible(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Format || u == 0x061C || (u >= 0x200B && u <= 0x200F) ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == QChar::LineSeparator ||
           u == QChar::ParagraphSeparator;
}

bool rightToLeft(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL)
            return true;
    }
    return false;
}

// The advances of glyphs of a font, each read from the font once per
// thread: a document draws the same few hundred glyphs thousands of times.
QList<double> advancesOf(const QRawFont &font, const QList<quint32> &indexes)
{
    thread_local QHash<QRawFont, QHash<quint32, double>> cache;
    if (cache.size() > 64)
        cache.clear();
    QHash<quint32, double> &known = cache[font];
    QList<quint32> missing;
    for (const quint32 index : indexes) {
        if (!known.contains(index) && !missing.contains(index))
            missing.append(index);
    }
    if (!missing.isEmpty()) {
        const QList<QPointF> advances = font.advancesForGlyphIndexes(missing);
        for (qsizetype i = 0; i < missing.size(); ++i)
            known.insert(missing[i], advances.value(i).x());
    }
    QList<double> out;
    out.reserve(indexes.size());
    for (const quint32 index : indexes)
        out.append(known.value(index));
    return out;
}

// The direction of the last strong letter of `text` (DirL or DirR), or
// `before` where it has none.
QChar::Direction lastStrong(const QString &text, QChar::Direction before)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL)
            before = QChar::DirL;
        else if (d == QChar::DirR || d == QChar::DirAL)
            before = QChar::DirR;
    }
    return before;
}

// Moves and widens the blanks of a line drawn as `order` (glyphs with what
// they stand for in `record`) that break it in the readers that take glyphs
// in drawing order (see PdfGlyphText::plan); true if any moved.
template<typename BlankOf>
bool bridgeBlanks(QList<Glyph> &glyphs, const QList<int> &order, QList<PdfRecordedGlyph> &record,
                  const BlankOf &blankOf)
{
    bool moved = false;
    // None at the start of a line: MuPDF goes on from what came before.
    QChar::Direction strong = QChar::DirON;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const QChar::Direction before = strong;
        strong = lastStrong(record[k].text, strong);
        if (k == 0 || k + 1 >= order.size() || record[k].text != QStringLiteral(" ") || record[k + 1].text.isEmpty() ||
            record[k - 1].width)
            continue;
        Glyph &blank = glyphs[order[k]];
        if (blank.advance <= 0 || qint64(blank.index) != blankOf(blank.font))
            continue;
        const Glyph &previous = glyphs[order[k - 1]];
        const Glyph &next = glyphs[order[k + 1]];
        const double size = blank.font.pixelSize();
        const double previousEnd = previous.position.x() + std::max(0.0, previous.advance);
        const double nextEnd = next.position.x() + std::max(0.0, next.advance);
        const QChar::Direction nextFirst = record[k + 1].text.front().direction();
        const bool blankWeighed = before != QChar::DirR;
        const bool nextWeighed =
            nextFirst == QChar::DirL || (nextFirst != QChar::DirR && nextFirst != QChar::DirAL && blankWeighed);
        const auto steady = [size](double move) { return move > -0.75 * size && move < 0.15 * size; };
        const auto near = [](double a0, double a1, double b0, double b1) {
            return std::max(b0 - a1, a0 - b1) < 1.5 * std::max(a1 - a0, b1 - b0);
        };
        const double x = blank.position.x();
        if (near(previous.position.x(), previousEnd, x, x + blank.advance) &&
            near(x, x + blank.advance, next.position.x(), nextEnd) && (!blankWeighed || steady(x - previousEnd)) &&
            (!nextWeighed || steady(next.position.x() - x - blank.advance)))
            continue;
        // Its box runs from where it is drawn to the right or to the left
        // (a negative width), over its own place, and meets both
        // neighbours' boxes.
        const double at = nextWeighed ? next.position.x() : previousEnd;
        const double tolerance = 1e-3 * size;
        double width = 0;
        if (at <= std::min(previousEnd, nextEnd) + tolerance)
            width = std::max({previous.position.x(), next.position.x(), x + blank.advance}) - at;
        else if (at >= std::max(previous.position.x(), next.position.x()) - tolerance)
            width = std::min({previousEnd, nextEnd, x}) - at;
        else
            continue;
        blank.position.setX(at);
        record[k].own = true;
        record[k].width = int(std::lround(width * 1000 / size));
        moved = true;
    }
    return moved;
}

// Widens the glyphs of a line drawn as `order` after which the next glyph
// jumps away where a reader that takes glyphs in drawing order would break
// the line (see PdfGlyphText::plan), so that each states a width that ends
// where the next one starts: pdfminer takes a glyph's box from that width
// and keeps the two on one line. True if any did. Ink and places stay as
// laid out: only the width the text layer states for the glyph changes.
bool bridgeJumps(const QList<Glyph> &glyphs, const QList<int> &order, QList<PdfRecordedGlyph> &record)
{
    bool widened = false;
    QChar::Direction strong = QChar::DirON;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const QChar::Direction before = strong;
        strong = lastStrong(record[k].text, strong);
        if (k == 0 || record[k].text.isEmpty() || record[k - 1].text.isEmpty() || record[k - 1].width)
            continue;
        const Glyph &previous = glyphs[order[k - 1]];
        const Glyph &next = glyphs[order[k]];
        if (previous.advance <= 0 || next.advance <= 0)
            continue;
        const double size = previous.font.pixelSize();
        const double previousEnd = previous.position.x() + previous.advance;
        const double nextEnd = next.position.x() + next.advance;
        // MuPDF weighs the move to a left-to-right letter, and to a neutral
        // one unless the last strong letter was right-to-left.
        const QChar::Direction first = record[k].text.front().direction();
        const bool weighed =
            first == QChar::DirL || (first != QChar::DirR && first != QChar::DirAL && before != QChar::DirR);
        const double move = next.position.x() - previousEnd;
        const bool steady = move > -0.75 * size && move < 0.15 * size;
        // pdfminer: the boxes stand less than twice the wider one apart.
        const double gap = std::max(next.position.x() - previousEnd, previous.position.x() - nextEnd);
        const bool near = gap < 1.5 * std::max(previous.advance, next.advance);
        if (near && (!weighed || steady))
            continue;
        record[k - 1].own = true;
        record[k - 1].width = int(std::lround((next.position.x() - previous.position.x()) * 1000 / size));
        widened = true;
    }
    return widened;
}

// One or more characters and the glyphs drawn for them.
struct Cluster
{
    QString text;
    QList<int> glyphs;
    bool swapped = false; // drawn with the glyphs of another
};

} // namespace

void PdfGlyphText::drawLine(QPainter &painter, const QTextLayout &layout, const QTextLine &line, const QPointF &origin)
{
    if (!PdfTextRecorder::of(painter.device())) {
        line.draw(&painter, origin);
        return;
    }
    draw(painter, plan(layout, line), origin);
}

namespace {

// Records a plan's runs and line on `recorder`: `transform` takes the
// layout's units to the device's.
void record(PdfTextRecorder *recorder, const PdfGlyphText::Plan &plan, const QPointF &origin,
            const QTransform &transform, const QColor &color, const std::optional<QRectF> &clip)
{
    const qsizetype firstRun = recorder->runCount();
    for (const PdfGlyphText::Plan::Run &run : plan.runs) {
        PdfDrawnRun drawn;
        const QRawFont font = run.glyphs.rawFont();
        drawn.face = recorder->face(font);
        drawn.pixelSize = font.pixelSize();
        drawn.transform = transform;
        drawn.glyphs = run.glyphs.glyphIndexes();
        drawn.positions = run.glyphs.positions();
        drawn.origin = origin;
        drawn.color = color;
        drawn.clip = clip;
        recorder->add(run.record, std::move(drawn));
    }
    // The line as a whole, for the readers that put what they copy in
    // order by where the glyphs stand (PdfTextLayerWriter).
    PdfRecordedLine recorded;
    recorded.text = plan.text;
    recorded.drawnOutOfOrder = plan.drawnOutOfOrder;
    recorded.rightToLeft = plan.rightToLeft;
    recorded.firstRun = firstRun;
    recorded.runCount = recorder->runCount() - firstRun;
    recorded.baseline = transform.map(origin + QPointF(0, plan.baseline)).y();
    recorded.size = transform.map(QLineF(0, 0, 0, plan.pixelSize)).length();
    recorder->addLine(std::move(recorded));
}

} // namespace

void PdfGlyphText::draw(QPainter &painter, const Plan &plan, const QPointF &origin)
{
    PdfTextRecorder *recorder = PdfTextRecorder::of(painter.device());
    if (!recorder || plan.runs.isEmpty())
        return;
    // The glyphs are not drawn through the painter: the page's text is
    // written from them, as the readers should take it, when the page ends.
    const QTransform device = painter.deviceTransform();
    std::optional<QRectF> clip;
    if (painter.hasClipping())
        clip = device.mapRect(painter.clipBoundingRect());
    record(recorder, plan, origin, device, painter.pen().color(), clip);
    for (const QPainterPath &outline : plan.outlines)
        painter.fillPath(outline.translated(origin), painter.pen().brush());
}

void PdfGlyphText::draw(QPainter &painter, const Plan &plan, const QPointF &origin, double scale, const QColor &color)
{
    PdfTextRecorder *recorder = PdfTextRecorder::of(painter.device());
    if (!recorder || plan.runs.isEmpty())
        return;
    const QTransform device = QTransform::fromScale(1 / scale, 1 / scale) * painter.deviceTransform();
    std::optional<QRectF> clip;
    if (painter.hasClipping())
        clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
    record(recorder, plan, origin, device, color, clip);
    if (!plan.outlines.isEmpty()) {
        painter.save();
        painter.scale(1 / scale, 1 / scale);
        for (const QPainterPath &outline : plan.outlines)
            painter.fillPath(outline.translated(origin), color);
        painter.restore();
    }
}

std::shared_ptr<const PdfShapedLine> PdfGlyphText::shaped(const QPaintDevice *device, const QString &key,
                                                          const QString &text, const QFont &font,
                                                          Qt::LayoutDirection direction)
{
    PdfTextRecorder *recorder = PdfTextRecorder::of(device);
    if (!recorder)
        return {};
    if (auto known = recorder->shapedLine(key))
        return known;
    auto line = std::make_shared<PdfShapedLine>();
    QTextLayout layout(text, font, const_cast<QPaintDevice *>(device));
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // The glyphs are taken from the layout as it shaped them.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(1e7);
    layout.endLayout();
    line->advance = textLine.horizontalAdvance();
    line->height = textLine.height();
    line->fontHeight = QFontMetricsF(font, const_cast<QPaintDevice *>(device)).height();
    line->plan = plan(layout, textLine);
    recorder->addShapedLine(key, line);
    return line;
}

PdfGlyphText::Plan PdfGlyphText::plan(const QTextLayout &layout, const QTextLine &line)
{
    Plan plan;
    const QString text = layout.text();
    QList<Glyph> glyphs;
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<double> advances = advancesOf(run.rawFont(), indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i)
            glyphs.append({run.rawFont(), indexes[i], positions.value(i), advances.value(i), -1});
    }
    if (glyphs.isEmpty())
        return plan;

    // Each glyph belongs to the character whose place on the line holds the
    // glyph's middle (a mark's origin, for a glyph without advance). A
    // character's place runs between its two edges; where the line gives it
    // none (the first character after a change of direction, a mark inside
    // its letter's cluster) or gives several, the character the line finds
    // under that point decides.
    QList<int> chars;
    QList<QPair<double, double>> places;
    const int end = line.textStart() + line.textLength();
    for (int i = line.textStart(); i < end && i < text.size(); ++i) {
        if (invisible(text[i]))
            continue;
        int leading = i;
        int trailing = i;
        const double a = line.cursorToX(&leading, QTextLine::Leading);
        const double b = line.cursorToX(&trailing, QTextLine::Trailing);
        const bool placed = leading == i && trailing == i && std::abs(a - b) > 1e-6;
        chars.append(i);
        places.append(placed ? qMakePair(std::min(a, b), std::max(a, b)) : qMakePair(1.0, -1.0));
    }
    for (Glyph &g : glyphs) {
        const double middle = g.position.x() + std::max(0.0, g.advance) / 2;
        const auto holds = [&places, middle](qsizetype c) {
            return places[c].first - 1e-3 <= middle && middle <= places[c].second + 1e-3;
        };
        int holders = 0;
        int first = -1;
        for (qsizetype c = 0; c < chars.size(); ++c) {
            if (holds(c) && holders++ == 0)
                first = int(c);
        }
        if (holders == 1) {
            g.owner = first;
            continue;
        }
        const int at = line.xToCursor(middle, QTextLine::CursorOnCharacter);
        // The nearest visible character in reading order at or before it.
        const auto it = std::upper_bound(chars.cbegin(), chars.cend(), at);
        const int found = it == chars.cbegin() ? 0 : int(it - chars.cbegin() - 1);
        g.owner = holders == 0 || (found < chars.size() && holds(found)) ? found : first;
    }
    // Clusters in reading order: a character that got no glyph (a mark, the
    // second letter of a ligature) belongs with the one before it.
    QList<Cluster> clusters;
    QList<int> clusterOf(chars.size(), -1);
    for (qsizetype c = 0; c < chars.size(); ++c) {
        const bool drawn = std::any_of(glyphs.cbegin(), glyphs.cend(), [c](const Glyph &g) { return g.owner == c; });
        if (drawn || clusters.isEmpty())
            clusters.append(Cluster());
        clusters.last().text += text[chars[c]];
        clusterOf[c] = int(clusters.size() - 1);
    }
    for (qsizetype g = 0; g < glyphs.size(); ++g) {
        if (glyphs[g].owner >= 0)
            clusters[clusterOf[glyphs[g].owner]].glyphs.append(int(g));
    }

    // A bidirectional control (an isolate around a name) is shaped as a
    // blank of no width; it stands for nothing and is not drawn.
    QList<bool> skipped(glyphs.size(), false);
    // The blank's glyph of each font, looked up once.
    QList<QPair<QRawFont, qint64>> blankGlyphs;
    const auto blankOf = [&blankGlyphs](const QRawFont &font) {
        for (const auto &[known, blank] : std::as_const(blankGlyphs)) {
            if (known == font)
                return blank;
        }
        const QList<quint32> indexes = font.glyphIndexesForString(QStringLiteral(" "));
        blankGlyphs.append({font, indexes.isEmpty() ? qint64(-1) : qint64(indexes.first())});
        return blankGlyphs.last().second;
    };
    for (Cluster &cluster : clusters) {
        qsizetype blanks = cluster.text.count(QLatin1Char(' '));
        for (qsizetype k = cluster.glyphs.size() - 1; k >= 0; --k) {
            const Glyph &g = glyphs[cluster.glyphs[k]];
            if (qint64(g.index) != blankOf(g.font))
                continue;
            if (blanks > 0) {
                --blanks;
            } else {
                skipped[cluster.glyphs[k]] = true;
                cluster.glyphs.removeAt(k);
            }
        }
    }
    const auto start = [&glyphs](int g) { return glyphs[g].position.x(); };
    const auto finish = [&glyphs](int g) { return glyphs[g].position.x() + std::max(0.0, glyphs[g].advance); };
    // A letter whose mark lies inside it (one glyph both starts and ends
    // the cluster) is taken together with the letter after it: its letters
    // then spread over glyphs that stand apart.
    const auto spannable = [&](const QList<int> &set) {
        if (set.size() < 2)
            return true;
        const int left = *std::min_element(set.cbegin(), set.cend(), [&](int a, int b) { return start(a) < start(b); });
        const int right =
            *std::max_element(set.cbegin(), set.cend(), [&](int a, int b) { return finish(a) < finish(b); });
        return left != right;
    };
    for (qsizetype c = 0; c + 1 < clusters.size(); ++c) {
        Cluster &cluster = clusters[c];
        const Cluster &after = clusters[c + 1];
        if (cluster.text.size() > 1 && rightToLeft(cluster.text) && !spannable(cluster.glyphs) &&
            rightToLeft(after.text) && !after.text.contains(QLatin1Char(' ')) && !after.glyphs.isEmpty()) {
            cluster.text += after.text;
            cluster.glyphs += after.glyphs;
            clusters.removeAt(c + 1);
            --c;
        }
    }

    // Readers that take glyphs in the order they are drawn (pdfminer,
    // MuPDF) start a new line where the next glyph jumps away, and in a
    // right-to-left line a number that follows right-to-left text starts at
    // its far (left) end: a number of three or more characters is a jump
    // pdfminer breaks the line at. Such a run is drawn from its right end
    // instead, each glyph standing for the letters of its place in reading
    // order, where the last letter before it is a right-to-left one (MuPDF
    // takes numbers that move on leftwards after right-to-left letters as
    // read right to left, and after left-to-right ones as a new line at
    // every digit); the readers that order by position read the line's
    // actual text, which the line then always carries (PdfTextLayerWriter).
    bool drawnOutOfOrder = false;
    const Qt::LayoutDirection direction = layout.textOption().textDirection();
    plan.rightToLeft = direction == Qt::RightToLeft || (direction == Qt::LayoutDirectionAuto && text.isRightToLeft());
    if (plan.rightToLeft &&
        std::any_of(chars.cbegin(), chars.cend(), [&text](int c) { return rightToLeft(QString(text[c])); })) {
        // Numbers and what goes between them: MuPDF breaks the line where
        // letters of a left-to-right script move on leftwards.
        const auto numeric = [](const QString &t) {
            return std::none_of(t.cbegin(), t.cend(), [](QChar ch) {
                const QChar::Direction d = ch.direction();
                return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
            });
        };
        const auto single = [&](qsizetype c) {
            return clusters[c].glyphs.size() == 1 && glyphs[clusters[c].glyphs.first()].advance > 0 &&
                   numeric(clusters[c].text);
        };
        QChar::Direction strong = QChar::DirON;
        for (qsizetype c = 0; c < clusters.size();) {
            qsizetype e = c + 1;
            while (e < clusters.size() && single(c) && single(e) &&
                   start(clusters[e].glyphs.first()) > start(clusters[e - 1].glyphs.first()))
                ++e;
            // Numbers that run on into a word of left-to-right letters
            // standing to their right ("500 YER") are one left-to-right
            // stretch with it: drawn from its left end, as laid out.
            const bool intoWord =
                e < clusters.size() && !clusters[e].glyphs.isEmpty() &&
                clusters[e].text.front().direction() == QChar::DirL &&
                start(clusters[e].glyphs.first()) >=
                    finish(clusters[e - 1].glyphs.first()) - 0.15 * glyphs[clusters[e].glyphs.first()].font.pixelSize();
            const bool swap = strong == QChar::DirR && e - c >= 3 && !intoWord;
            for (qsizetype k = c; k < e; ++k)
                strong = lastStrong(clusters[k].text, strong);
            for (qsizetype a = c, b = e - 1; swap && a < b; ++a, --b) {
                std::swap(clusters[a].glyphs, clusters[b].glyphs);
                clusters[a].swapped = clusters[b].swapped = drawnOutOfOrder = true;
            }
            c = e;
        }
    }

    // MuPDF also breaks the line where, after a left-to-right letter, the
    // next glyph does not follow on to the right, and pdfminer reads a run
    // of Latin as its own line when the neutral characters at its ends (a
    // slash, a hyphen, a bracket) stand beyond its other end: in a
    // right-to-left line "10GB/" stands as "/10GB", "1-Day" as "Day-1". Such
    // a run, with the numbers and signs just before it and the signs after
    // it, is drawn from its left end, each glyph standing for the letters of
    // its place in reading order, where its glyphs stand side by side.
    if (std::any_of(chars.cbegin(), chars.cend(), [&text](int c) { return rightToLeft(QString(text[c])); })) {
        const auto neutral = [](const QString &t) {
            return !t.isEmpty() && !t.contains(QLatin1Char(' ')) && std::none_of(t.cbegin(), t.cend(), [](QChar ch) {
                const QChar::Direction d = ch.direction();
                return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
            });
        };
        const auto latin = [](const QString &t) {
            return !t.isEmpty() && !t.contains(QLatin1Char(' ')) && !rightToLeft(t) &&
                   std::any_of(t.cbegin(), t.cend(), [](QChar ch) { return ch.direction() == QChar::DirL; });
        };
        const auto single = [&](qsizetype c) {
            return clusters[c].glyphs.size() == 1 && clusters[c].text.size() == 1 &&
                   glyphs[clusters[c].glyphs.first()].advance > 0;
        };
        for (qsizetype c = 0; c < clusters.size(); ++c) {
            if (!latin(clusters[c].text) || !single(c))
                continue;
            qsizetype first = c;
            while (first > 0 && neutral(clusters[first - 1].text) && single(first - 1))
                --first;
            qsizetype last = c;
            while (last + 1 < clusters.size() && (latin(clusters[last + 1].text) || neutral(clusters[last + 1].text)) &&
                   single(last + 1))
                ++last;
            QList<int> drawn;
            for (qsizetype k = first; k <= last; ++k)
                drawn.append(clusters[k].glyphs.first());
            QList<int> sorted = drawn;
            std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return start(a) < start(b); });
            bool sideBySide = true;
            for (qsizetype k = 1; k < sorted.size() && sideBySide; ++k)
                sideBySide =
                    std::abs(start(sorted[k]) - finish(sorted[k - 1])) < 0.15 * glyphs[sorted[k]].font.pixelSize();
            if (sideBySide && sorted != drawn) {
                for (qsizetype k = first; k <= last; ++k) {
                    clusters[k].glyphs = {sorted[k - first]};
                    clusters[k].swapped = drawnOutOfOrder = true;
                }
            }
            c = last;
        }
    }

    // Drawing order: clusters in reading order.
    QList<int> order;
    QList<PdfRecordedGlyph> record;
    QList<int> outlined;
    for (Cluster &cluster : clusters) {
        // A letter the font draws in parts (a qaf's dots as a glyph of their
        // own) has more glyphs than letters. The parts with no letter left
        // for them are drawn as outlines, not as text: a glyph that stands
        // for nothing throws some readers off the rest of the line. Marks go
        // first, then whatever is still over from the end.
        for (qsizetype k = cluster.glyphs.size() - 1; k >= 0 && cluster.glyphs.size() > cluster.text.size(); --k) {
            if (glyphs[cluster.glyphs[k]].advance <= 0)
                outlined.append(cluster.glyphs.takeAt(k));
        }
        while (cluster.glyphs.size() > cluster.text.size())
            outlined.append(cluster.glyphs.takeLast());
        if (cluster.glyphs.isEmpty())
            continue;
        // Marks (glyphs without advance) first, then the others from the
        // left, the one that ends furthest right last: readers that take
        // glyphs in drawing order see no step to the right between them.
        std::stable_sort(cluster.glyphs.begin(), cluster.glyphs.end(), [&](int a, int b) {
            const bool markA = glyphs[a].advance <= 0, markB = glyphs[b].advance <= 0;
            return markA != markB ? markA : start(a) < start(b);
        });
        const auto right = std::max_element(cluster.glyphs.begin(), cluster.glyphs.end(),
                                            [&](int a, int b) { return finish(a) < finish(b); });
        std::rotate(right, right + 1, cluster.glyphs.end());
        const bool rtl = rightToLeft(cluster.text);
        // A bracket inside right-to-left text is drawn with its mirror's
        // glyph, which the font's map names by the mirror: it gets its own.
        const bool plain = !rtl && !cluster.swapped && cluster.glyphs.size() == 1 && cluster.text.size() == 1 &&
                           !cluster.text.front().hasMirrored();
        const qsizetype n = cluster.glyphs.size();
        for (qsizetype k = 0; k < n; ++k) {
            PdfRecordedGlyph glyph;
            glyph.own = !plain;
            // The letters spread over the glyphs in drawing order, so they
            // read in order however a reader joins them; any left over go
            // with the last glyph.
            if (k < cluster.text.size())
                glyph.text = k + 1 == n ? cluster.text.mid(k) : cluster.text.mid(k, 1);
            order.append(cluster.glyphs[k]);
            record.append(glyph);
        }
    }
    // Glyphs no character claimed (none expected) are drawn last, as written.
    for (qsizetype g = 0; g < glyphs.size(); ++g) {
        if (glyphs[g].owner < 0 && !skipped[g]) {
            order.append(int(g));
            record.append(PdfRecordedGlyph());
        }
    }

    // MuPDF also starts a new line where a glyph stands more than 0.8 of
    // the size before or after where the glyph before it ended, unless the
    // last letter so far is a right-to-left one (it then takes any move as
    // right-to-left text), and adds a blank where it stands more than 0.15
    // after; pdfminer where a glyph's box (from its stated width) stands
    // more than twice the wider glyph's width from the box before. In a line
    // that mixes the directions, the blank between two runs jumps to the far
    // end of a run. Where the blank as laid out would break the line there,
    // it is drawn where MuPDF expects a glyph (the next run's start when
    // that is weighed, the end of the glyph before otherwise) and states a
    // width whose box reaches over its neighbours: the line stays whole. A
    // blank shows nothing, so the page looks the same.
    if (std::any_of(chars.cbegin(), chars.cend(), [&text](int c) { return rightToLeft(QString(text[c])); })) {
        drawnOutOfOrder = bridgeBlanks(glyphs, order, record, blankOf) || drawnOutOfOrder;
        drawnOutOfOrder = bridgeJumps(glyphs, order, record) || drawnOutOfOrder;
    }

    // One glyph run per stretch of one font.
    qsizetype from = 0;
    while (from < order.size()) {
        qsizetype to = from + 1;
        while (to < order.size() && glyphs[order[to]].font == glyphs[order[from]].font)
            ++to;
        QList<quint32> indexes;
        QList<QPointF> positions;
        Plan::Run run;
        for (qsizetype k = from; k < to; ++k) {
            const Glyph &g = glyphs[order[k]];
            indexes.append(g.index);
            positions.append(g.position);
            run.record.append(record[k]);
        }
        run.glyphs.setRawFont(glyphs[order[from]].font);
        run.glyphs.setGlyphIndexes(indexes);
        run.glyphs.setPositions(positions);
        plan.runs.append(std::move(run));
        from = to;
    }
    for (const int c : std::as_const(chars))
        plan.text += text[c];
    plan.drawnOutOfOrder = drawnOutOfOrder;
    plan.baseline = line.ascent() + line.y();
    plan.pixelSize = glyphs.first().font.pixelSize();
    for (const int g : std::as_const(outlined)) {
        QPainterPath path = glyphs[g].font.pathForGlyph(glyphs[g].index);
        path.translate(glyphs[g].position);
        plan.outlines.append(path);
    }
    return plan;
}

} // namespace corvane
