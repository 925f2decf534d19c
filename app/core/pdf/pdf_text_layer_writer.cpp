#include "core/pdf/pdf_text_layer_writer.h"

#include "core/errors.h"

#include <QRegularExpression>
#include <QSet>
#include <QTransform>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

QString fromUtf16Hex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return out;
}

QByteArray streamObject(int number, const QByteArray &dictExtra, const QByteArray &data)
{
    return QByteArray::number(number) + " 0 obj\n<<\n" + dictExtra + "/Length " + QByteArray::number(data.size()) +
           "\n>>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The dictionary part of an object ("<< ... >>" before any stream).
QByteArray dictionaryOf(const QByteArray &object)
{
    const qsizetype s = object.indexOf("stream");
    return s < 0 ? object : object.left(s);
}

QByteArray data(const QHash<int, QByteArray> &objects, const QByteArray &object)
{
    const QByteArray stored =
        PdfTextLayerWriter::storedStreamData(object, [&objects](int number) { return objects.value(number); });
    return dictionaryOf(object).contains("/FlateDecode") ? PdfTextLayerWriter::inflate(stored) : stored;
}

QList<int> refsIn(const QByteArray &array)
{
    QList<int> refs;
    static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
    auto it = ref.globalMatch(QString::fromLatin1(array));
    while (it.hasNext())
        refs.append(it.next().captured(1).toInt());
    return refs;
}

// The text between `open` and its matching `close` after `key`.
QByteArray bracketed(const QByteArray &text, const QByteArray &key, char open, char close)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = text.indexOf(open, at);
    int depth = 0;
    for (qsizetype i = from; i >= 0 && i < text.size(); ++i) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return text.mid(from, i - from + 1);
    }
    return {};
}

// Readers that order what they copy by where the glyphs stand (poppler,
// PDFium) take a marked span's actual text as if it were the span's
// characters laid out from left to right, and then put right-to-left runs
// back in reading order by rules of their own, simpler than the Unicode
// bidirectional algorithm (neutral characters next to numbers go astray).
// Each line is therefore marked with the text that their rules turn back
// into the line as typed: an outer /Span for poppler, which reads no other
// tag, and an inner one for PDFium, which takes the innermost actual text.

bool strongRight(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// A letter or a character poppler counts with numbers (digits, signs,
// separators such as "-", "+", "#", "/", ":").
bool leftOrNumber(QChar c)
{
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirAN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS: return true;
    default: return false;
    }
}

QString reversed(QString text)
{
    std::reverse(text.begin(), text.end());
    return text;
}

// poppler puts a line back in order by cutting it into sections from its
// start (a left-to-right page) or its end: a section of anything but
// right-to-left letters, read as it stands, and one of anything but
// letters and numbers, reversed. The text below is cut so that each of its
// sections is one of those. A run of neutral characters between a number
// and a right-to-left word would fall into the wrong section: an invisible
// mark of the right direction (RLM, LRM) keeps it where it belongs.
QString positionalText(QString logical, bool leftToRightPage)
{
    QStringList sections;
    qsizetype i = 0;
    bool reversedSection = !leftToRightPage;
    while (i < logical.size()) {
        qsizetype j = i;
        if (reversedSection) {
            while (j < logical.size() && !leftOrNumber(logical[j]))
                ++j;
            qsizetype end = j;
            if (leftToRightPage) {
                // The section ends on its last right-to-left letter.
                while (end > i && !strongRight(logical[end - 1]))
                    --end;
                if (end < j) {
                    logical.insert(end, QChar(0x200E));
                    j = end;
                }
            }
            sections.append(reversed(logical.mid(i, end - i)));
        } else {
            while (j < logical.size() && !strongRight(logical[j]))
                ++j;
            qsizetype end = j;
            if (!leftToRightPage) {
                // The section ends on its last letter or number.
                while (end > i && !leftOrNumber(logical[end - 1]))
                    --end;
                if (end < j) {
                    logical.insert(end, QChar(0x200F));
                    j = end;
                }
            }
            sections.append(logical.mid(i, end - i));
        }
        i = j;
        reversedSection = !reversedSection;
    }
    if (!leftToRightPage)
        std::reverse(sections.begin(), sections.end());
    return sections.join(QString());
}

// Whether poppler, on a page it reads right to left, needs a mark inside a
// word to read the line as typed: left-to-right text that ends in neutral
// characters other than a blank ("Wm8Q|" alone or before Arabic) is read
// with those characters moved in front of it unless a right-to-left mark
// stands between, and nothing can stand between without being copied.
bool markInsideWordOnRightToLeftPage(const QString &logical)
{
    for (qsizetype i = 0; i + 1 < logical.size(); ++i) {
        const QChar next = logical[i + 1];
        if (!leftOrNumber(logical[i]) || leftOrNumber(next) || strongRight(next) || next.isSpace())
            continue;
        qsizetype j = i + 1;
        while (j < logical.size() && !leftOrNumber(logical[j]) && !strongRight(logical[j]))
            ++j;
        if (j == logical.size() || strongRight(logical[j]))
            return true;
    }
    return false;
}

// A line of right-to-left letters only (blanks and punctuation between
// them): marks put after it stay after it whatever the page's direction.
bool rightToLeftWordsOnly(const QString &logical)
{
    return !logical.isEmpty() && strongRight(logical.back()) &&
           std::none_of(logical.cbegin(), logical.cend(), leftOrNumber);
}

// PDFium's classes: letters and numbers run left to right.
enum class Side { left, right, neutral };

Side sideOf(QChar c)
{
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirAN: return Side::left;
    case QChar::DirR:
    case QChar::DirAL: return Side::right;
    default: return Side::neutral;
    }
}

QList<QPair<Side, QString>> segments(const QString &text)
{
    QList<QPair<Side, QString>> out;
    for (const QChar c : text) {
        const Side side = sideOf(c);
        if (out.isEmpty() || out.last().first != side)
            out.append({side, QString()});
        out.last().second += c;
    }
    return out;
}

// PDFium cuts a line into runs of one class and, on a right-to-left line,
// takes them from the last; it reverses (and mirrors) the right-to-left
// runs and the neutral ones that follow right-to-left text.
QString pdfiumText(const QString &logical, bool rightToLeftLine)
{
    QStringList parts;
    bool right = rightToLeftLine;
    for (const auto &[side, text] : segments(logical)) {
        if (side == Side::right || (side == Side::neutral && right)) {
            right = true;
            QString part;
            for (qsizetype k = text.size() - 1; k >= 0; --k)
                part += text[k].mirroredChar();
            parts.append(part);
        } else {
            right = false;
            parts.append(text);
        }
    }
    if (rightToLeftLine)
        std::reverse(parts.begin(), parts.end());
    return parts.join(QString());
}

// Whether two lines stand on one baseline, where readers that gather
// glyphs into lines join them.
bool oneRow(const PdfRecordedLine &a, const PdfRecordedLine &b)
{
    return std::abs(a.baseline - b.baseline) <= 0.25 * std::max(a.size, b.size);
}

// Where a blank goes after the last glyph of a run.
struct RowBlank
{
    // To the left of the glyph (the line ends right to left); where the
    // glyph ends otherwise.
    bool leftwards = false;
    // Or where the next line's first glyph stands, in device units.
    std::optional<QPointF> at;
    // What the blank stands for.
    QString text = QStringLiteral(" ");
};

// Lines drawn one after the other on one row (a label and its value, a
// date and its amount) that MuPDF would read as one word: it joins them
// into one line and adds no blank where the first ends in a right-to-left
// letter, or where the second starts behind where the first ended. A blank
// drawn after the first line's last glyph (it shows nothing) keeps them
// apart; readers that take a marked line's actual text never meet it.
// After a blank MuPDF weighs the move to a left-to-right letter, and starts
// a new line where it is long: before such a letter the blank stands where
// the letter does. A number after a blank it also weighs unless the last
// letter it met, on this line or the ones before, was a right-to-left one:
// where the next line stands to the left (a value at the left of a label
// of digits only, after a line that ended in Latin), the blank carries a
// right-to-left mark (it shows nothing; MuPDF copies it as an invisible
// mark beside the blank, the readers that take the actual text never meet
// it). By the run it goes after.
QHash<qsizetype, RowBlank> blanksBetweenLines(const PdfRecordedPage &page)
{
    QHash<qsizetype, RowBlank> out;
    // The direction of the last strong letter MuPDF met, as far as `run`.
    QChar::Direction strong = QChar::DirON;
    qsizetype seen = 0;
    const auto strongBefore = [&](qsizetype run) {
        for (; seen < run && seen < page.runs.size(); ++seen) {
            for (const PdfRecordedGlyph &g : page.runs[seen]) {
                for (const QChar c : g.text) {
                    if (c.direction() == QChar::DirL)
                        strong = QChar::DirL;
                    else if (strongRight(c))
                        strong = QChar::DirR;
                }
            }
        }
        return strong;
    };
    for (qsizetype l = 1; l < page.lines.size(); ++l) {
        const PdfRecordedLine &a = page.lines[l - 1];
        const PdfRecordedLine &b = page.lines[l];
        if (!oneRow(a, b) || a.text.back().isSpace() || b.text.front().isSpace())
            continue;
        QChar::Direction last = QChar::DirON;
        for (const QChar c : a.text) {
            if (c.direction() == QChar::DirL || c.direction() == QChar::DirEN || c.direction() == QChar::DirAN)
                last = QChar::DirL;
            else if (strongRight(c))
                last = QChar::DirR;
        }
        RowBlank blank{last == QChar::DirR, std::nullopt};
        const PdfDrawnRun &next = page.drawn[b.firstRun];
        if (blank.leftwards && b.text.front().direction() == QChar::DirL && !next.glyphs.isEmpty())
            blank.at = next.transform.map(next.origin + next.positions.value(0));
        const PdfDrawnRun &end = page.drawn[a.firstRun + a.runCount - 1];
        if (!blank.leftwards && !next.glyphs.isEmpty() && !end.glyphs.isEmpty() &&
            b.text.front().direction() != QChar::DirL && strongBefore(b.firstRun) != QChar::DirR &&
            next.transform.map(next.origin + next.positions.value(0)).x() <
                end.transform.map(end.origin + end.positions.last()).x()) {
            blank.text = QStringLiteral("\u200F ");
            strong = QChar::DirR;
        }
        out.insert(a.firstRun + a.runCount - 1, blank);
    }
    return out;
}

// The run of a line that carries its text for PDFium: the one at the left
// that draws more than blanks. PDFium takes a marked span's actual text for
// the first text object of the span it meets and passes over the others
// only while they follow one another: it reads the objects of a line from
// left to right, and may take two lines as one (a widened blank makes it
// think the lines close), so the objects of two lines can come by turns.
// Each of the other runs is marked with a text of its own that PDFium
// passes over (no character it would copy), and the line is read once.
qsizetype pdfiumCarrier(const PdfRecordedPage &page, const PdfRecordedLine &line)
{
    qsizetype carrier = -1;
    double carrierX = 0;
    bool carrierInked = false;
    for (qsizetype r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
        const PdfDrawnRun &run = page.drawn[r];
        if (run.glyphs.isEmpty())
            continue;
        const double x = run.transform.map(run.origin + run.positions.value(0)).x();
        const bool inked = std::any_of(page.runs[r].cbegin(), page.runs[r].cend(), [](const PdfRecordedGlyph &g) {
            return std::any_of(g.text.cbegin(), g.text.cend(), [](QChar c) { return !c.isSpace(); });
        });
        if (carrier < 0 || (inked && !carrierInked) || (inked == carrierInked && x < carrierX)) {
            carrier = r;
            carrierX = x;
            carrierInked = inked;
        }
    }
    return carrier < 0 ? line.firstRun : carrier;
}

// The marks around each line of a page that need them, by run: what goes
// before the run's text object and what after.
struct LineMarks
{
    QHash<qsizetype, QByteArray> before;
    QHash<qsizetype, QByteArray> after;
};

LineMarks lineMarks(const PdfRecordedPage &page)
{
    LineMarks marks;
    // poppler takes one direction for the whole page, from its letters.
    int balance = 0;
    for (const PdfRecordedLine &line : page.lines) {
        for (const QChar c : line.text)
            balance += c.direction() == QChar::DirL ? 1 : strongRight(c) ? -1 : 0;
    }
    bool leftToRightPage = balance >= 0;
    // A page poppler reads right to left cannot give back a left-to-right
    // value that ends in a neutral character ("Wm8Q|") without a mark
    // inside it; on a page it reads left to right it reads as typed. Such a
    // page is turned for poppler by left-to-right marks (it counts them as
    // letters) after a line of Arabic words only, where they copy after the
    // line's last word; no value is touched.
    qsizetype tipLine = -1;
    if (!leftToRightPage && std::any_of(page.lines.cbegin(), page.lines.cend(), [](const PdfRecordedLine &line) {
            return markInsideWordOnRightToLeftPage(line.text);
        })) {
        for (qsizetype l = 0; l < page.lines.size() && tipLine < 0; ++l) {
            if (rightToLeftWordsOnly(page.lines[l].text))
                tipLine = l;
        }
        leftToRightPage = tipLine >= 0;
    }
    // What poppler counts besides: the marks the lines themselves get.
    const int tip = tipLine >= 0 ? 4 - balance : 0;
    // PDFium joins text objects drawn one after another on one baseline into
    // a line, and reads it right to left when it holds no fewer right-to-left
    // runs than left-to-right ones (numbers count as left to right). It also
    // joins lines of small text that stand one under the other, so each
    // line with right-to-left text carries invisible right-to-left marks
    // (RLM, set apart by PDF marks) in its text for PDFium: a line it joins
    // such a line to is then read right to left, as assumed below. The marks
    // end on an RLM: a PDF mark next to the line's text would join the
    // neutral characters there ("Ali (2)" ends in a bracket) and be copied
    // inside the value.
    qsizetype from = 0;
    while (from < page.lines.size()) {
        qsizetype to = from + 1;
        while (to < page.lines.size()) {
            if (!oneRow(page.lines[to - 1], page.lines[to]))
                break;
            ++to;
        }
        // The runs of each class in the group's lines joined by blanks.
        int groupRight = 0;
        int groupLeft = 0;
        {
            bool any = false;
            Side last = Side::neutral;
            const auto take = [&](QChar c) {
                const Side side = sideOf(c);
                if (any && side == last)
                    return;
                groupRight += side == Side::right;
                groupLeft += side == Side::left;
                last = side;
                any = true;
            };
            for (qsizetype l = from; l < to; ++l) {
                if (l > from)
                    take(QLatin1Char(' '));
                for (const QChar c : page.lines[l].text)
                    take(c);
            }
        }
        // A row laid out from the right (a Latin label at the right of its
        // value) reads from the right too: its first piece is the one set
        // right to left, which then carries the marks.
        qsizetype leading = -1;
        for (qsizetype l = from; to - from > 1 && l < to && leading < 0; ++l) {
            if (page.lines[l].rightToLeft)
                leading = l;
        }
        const bool rightToLeftLine = groupRight > 0 || leading >= 0;
        for (qsizetype l = from; l < to; ++l) {
            const PdfRecordedLine &line = page.lines[l];
            QString positional = positionalText(line.text, leftToRightPage);
            if (l == tipLine)
                positional += QString(tip, QChar(0x200E));
            QString pdfium = pdfiumText(line.text, rightToLeftLine);
            if (std::any_of(line.text.cbegin(), line.text.cend(), strongRight) || (groupRight == 0 && l == leading)) {
                for (int k = std::max(0, groupLeft - groupRight) + 3; k > 0; --k)
                    pdfium.prepend(QStringLiteral("\u202C\u200F"));
            }
            if (!line.drawnOutOfOrder && positional == line.text && pdfium == line.text)
                continue;
            const qsizetype last = line.firstRun + line.runCount - 1;
            const qsizetype carrier = pdfiumCarrier(page, line);
            marks.before[line.firstRun] +=
                "/Span <</ActualText " + PdfTextLayerWriter::utf16Hex(positional) + ">> BDC\n";
            for (qsizetype r = line.firstRun; r <= last; ++r) {
                marks.before[r] += r == carrier
                                       ? "/Visual <</ActualText " + PdfTextLayerWriter::utf16Hex(pdfium) + ">> BDC\n"
                                       : QByteArray("/Visual <</ActualText <FEFF0001>>> BDC\n");
                marks.after[r] += "EMC\n";
            }
            marks.after[last] += "EMC\n";
        }
        from = to;
    }
    return marks;
}

// The font number of a line that sets the font ("/F7 757 Tf" gives 7);
// -1 for any other line.
int fontNumber(QByteArrayView line)
{
    if (!line.startsWith("/F"))
        return -1;
    qsizetype i = 2;
    int number = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        number = number * 10 + (line[i++] - '0');
    return i > 2 && i < line.size() && line[i] == ' ' ? number : -1;
}

// The character code of a line that shows one glyph ("... <0041> Tj");
// -1 for any other line.
int glyphCode(QByteArrayView line)
{
    const qsizetype n = line.size();
    if (n < 9 || !line.endsWith("> Tj") || line[n - 9] != '<')
        return -1;
    int code = 0;
    for (qsizetype i = n - 8; i < n - 4; ++i) {
        const char c = line[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        code = code * 16 + digit;
    }
    return code;
}

// `value` with at most `decimals` decimals and no trailing zeros.
void appendNumber(QByteArray &out, double value, int decimals)
{
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    long long v = std::llround(value * double(scale));
    if (v < 0) {
        out += '-';
        v = -v;
    }
    char whole[24];
    const auto written = std::to_chars(whole, whole + sizeof whole, v / scale);
    out.append(whole, written.ptr - whole);
    long long fraction = v % scale;
    if (fraction == 0)
        return;
    char digits[20];
    int n = decimals;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --n;
    }
    for (int i = n - 1; i >= 0; --i, fraction /= 10)
        digits[i] = char('0' + fraction % 10);
    out += '.';
    out.append(digits, n);
}

// Writes one run: its glyphs in as few text-showing operations as their
// places allow (one per baseline: "[<0001><0002> -12 <0003>] TJ"), the
// text space in points on the page. Readers that gather glyphs into lines
// (PDFium) treat every text-showing operation as an object of its own: a
// line of one-glyph objects gives them no direction to read it in, and
// their thresholds assume the text space is not scaled; lines of small
// text then run together.
void writeRun(QByteArray &out, const PdfDrawnRun &run, const PdfRecordedRun &record, PdfTextRecorder &codes,
              double unitsPerPoint)
{
    if (run.glyphs.isEmpty() || run.pixelSize <= 0)
        return;
    const double k = unitsPerPoint;
    const QTransform &t = run.transform;
    const QPointF first = run.origin + run.positions.value(0);
    const QPointF start = t.map(first);
    out += "BT\n";
    out += "/F";
    appendNumber(out, 900000 + run.face, 0);
    out += ' ';
    appendNumber(out, run.pixelSize / k, 4);
    out += " Tf ";
    for (const double v : {k * t.m11(), k * t.m12(), -k * t.m21(), -k * t.m22(), start.x(), start.y()}) {
        appendNumber(out, v, 4);
        out += ' ';
    }
    out += "Tm\n[";
    double lineX = first.x();
    double lineY = first.y();
    int width = 0;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
        const QPointF at = run.origin + run.positions.value(i);
        if (i > 0) {
            const QPointF before = run.origin + run.positions.value(i - 1);
            if (std::abs(at.y() - before.y()) > 1e-6) {
                out += "] TJ\n";
                appendNumber(out, (at.x() - lineX) / k, 4);
                out += ' ';
                appendNumber(out, -(at.y() - lineY) / k, 4);
                out += " Td [";
                lineX = at.x();
                lineY = at.y();
            } else {
                const double adjust = width - (at.x() - before.x()) * 1000 / run.pixelSize;
                if (std::abs(adjust) >= 0.0005) {
                    out += ' ';
                    appendNumber(out, adjust, 3);
                    out += ' ';
                }
            }
        }
        // A glyph whose record states a width (a blank that bridges a jump)
        // has a code of its own with that width, and the glyph after it
        // is placed from it.
        static const PdfRecordedGlyph none;
        const PdfRecordedGlyph &glyph = i < record.size() ? record[i] : none;
        const int code = codes.code(run.face, run.glyphs[i], glyph.text, glyph.width);
        width = codes.width(run.face, code);
        const char hex[6] = {
            '<', digits[(code >> 12) & 0xF], digits[(code >> 8) & 0xF], digits[(code >> 4) & 0xF], digits[code & 0xF],
            '>'};
        out.append(hex, 6);
    }
    out += "] TJ\nET\n";
}

// A run with a blank after its last glyph, placed as `blank` says. The
// run as it stands when its face has no blank.
std::pair<PdfDrawnRun, PdfRecordedRun> withBlank(const PdfDrawnRun &run, const PdfRecordedRun &record,
                                                 const RowBlank &blank, PdfTextRecorder &codes)
{
    std::pair<PdfDrawnRun, PdfRecordedRun> out{run, record};
    const quint32 glyph = codes.faces()[run.face].font.glyphIndexesForString(QStringLiteral(" ")).value(0);
    if (run.glyphs.isEmpty() || run.glyphs.size() != record.size() || glyph == 0)
        return out;
    const QString &text = blank.text;
    const int code = codes.code(run.face, glyph, text);
    QPointF at;
    if (blank.at) {
        at = run.transform.inverted().map(*blank.at) - run.origin;
    } else {
        const PdfRecordedGlyph &last = record.last();
        const int lastCode = codes.code(run.face, run.glyphs.last(), last.text, last.width);
        const double step =
            (blank.leftwards ? -codes.width(run.face, code) : codes.width(run.face, lastCode)) * run.pixelSize / 1000;
        at = run.positions.last() + QPointF(step, 0);
    }
    out.first.glyphs.append(glyph);
    out.first.positions.append(at);
    out.second.append({text, false, std::nullopt});
    return out;
}

} // namespace

namespace {

// zlib's level 3, its fast matcher: a page's text layer (the bulk of a long
// document's streams, repetitive markup) deflates in half the time of the
// default level, a quarter larger.
constexpr int kLevel = 3;

} // namespace

PdfDeflater::PdfDeflater()
    : m_stream(std::make_unique<z_stream>())
{}

PdfDeflater::~PdfDeflater()
{
    if (m_ready)
        deflateEnd(m_stream.get());
}

QByteArray PdfDeflater::deflate(QByteArrayView data)
{
    // The compressor is made on first use.
    if (!m_ready && deflateInit(m_stream.get(), kLevel) != Z_OK)
        throw StateError(QStringLiteral("تعذر ضغط محتوى ملف PDF."));
    m_ready = true;
    z_stream &z = *m_stream;
    const qsizetype bound = qsizetype(deflateBound(&z, uLong(data.size())));
    if (m_room.size() < bound)
        m_room.resize(bound);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(m_room.data());
    z.avail_out = uInt(bound);
    // The bound leaves room for the whole stream: one call finishes it.
    const int status = ::deflate(&z, Z_FINISH);
    const qsizetype written = bound - qsizetype(z.avail_out);
    deflateReset(&z);
    if (status != Z_STREAM_END)
        throw StateError(QStringLiteral("تعذر ضغط محتوى ملف PDF."));
    return QByteArray(m_room.constData(), written);
}

QByteArray PdfTextLayerWriter::deflate(const QByteArray &data)
{
    PdfDeflater deflater;
    return deflater.deflate(data);
}

QByteArray PdfTextLayerWriter::inflate(const QByteArray &data)
{
    // qUncompress wants the expected size first; grow it until the data fits.
    for (quint32 hint = quint32(data.size()) * 8 + 1024, tries = 0; tries < 4; hint *= 8, ++tries) {
        QByteArray framed(4, '\0');
        framed[0] = char((hint >> 24) & 0xff);
        framed[1] = char((hint >> 16) & 0xff);
        framed[2] = char((hint >> 8) & 0xff);
        framed[3] = char(hint & 0xff);
        QByteArray out = qUncompress(framed + data);
        if (!out.isEmpty())
            return out;
    }
    return {};
}

QByteArray PdfTextLayerWriter::utf16Hex(const QString &text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray out(5 + 4 * text.size() + 1, Qt::Uninitialized);
    char *at = out.data();
    for (const char c : {'<', 'F', 'E', 'F', 'F'})
        *at++ = c;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        *at++ = digits[(u >> 12) & 0xF];
        *at++ = digits[(u >> 8) & 0xF];
        *at++ = digits[(u >> 4) & 0xF];
        *at++ = digits[u & 0xF];
    }
    *at = '>';
    return out;
}

int PdfTextLayerWriter::refAfter(const QByteArray &text, const QByteArray &key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return -1;
    qsizetype i = at + key.size();
    while (i < text.size() && text[i] == ' ')
        ++i;
    qsizetype j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
    return j > i ? text.mid(i, j - i).toInt() : -1;
}

QMap<int, QString> PdfTextLayerWriter::readCMap(const QByteArray &cmap)
{
    const QString text = QString::fromLatin1(cmap);
    QMap<int, QString> map;
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(<[0-9A-Fa-f]*>|\\[[^\\]]*\\])"));
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]*)>"));
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]*)>"));
    for (qsizetype pos = text.indexOf(QStringLiteral("beginbfrange")); pos >= 0;
         pos = text.indexOf(QStringLiteral("beginbfrange"), pos + 1)) {
        const qsizetype end = text.indexOf(QStringLiteral("endbfrange"), pos);
        if (end < 0)
            return {};
        auto it = range.globalMatch(text.mid(pos, end - pos));
        while (it.hasNext()) {
            const auto m = it.next();
            const int a = m.captured(1).toInt(nullptr, 16), b = m.captured(2).toInt(nullptr, 16);
            const QString target = m.captured(3);
            if (target.startsWith(QLatin1Char('['))) {
                auto values = hex.globalMatch(target);
                for (int code = a; code <= b && values.hasNext(); ++code)
                    map.insert(code, fromUtf16Hex(values.next().captured(1).toLatin1()));
            } else {
                QString base = fromUtf16Hex(target.mid(1, target.size() - 2).toLatin1());
                for (int code = a; code <= b && code - a < 0x10000; ++code) {
                    map.insert(code, base);
                    if (!base.isEmpty())
                        base[base.size() - 1] = QChar(char16_t(base.back().unicode() + 1));
                }
            }
        }
    }
    for (qsizetype pos = text.indexOf(QStringLiteral("beginbfchar")); pos >= 0;
         pos = text.indexOf(QStringLiteral("beginbfchar"), pos + 1)) {
        const qsizetype end = text.indexOf(QStringLiteral("endbfchar"), pos);
        if (end < 0)
            return {};
        auto it = single.globalMatch(text.mid(pos, end - pos));
        while (it.hasNext()) {
            const auto m = it.next();
            map.insert(m.captured(1).toInt(nullptr, 16), fromUtf16Hex(m.captured(2).toLatin1()));
        }
    }
    if (!cmap.contains("endcodespacerange") || !cmap.contains("endcmap"))
        return {};
    return map;
}

QByteArray PdfTextLayerWriter::writeCMap(const QByteArray &cmap, const QMap<int, QString> &entries)
{
    const qsizetype head = cmap.indexOf("endcodespacerange");
    const qsizetype tail = cmap.indexOf("endcmap");
    if (head < 0 || tail < 0)
        return cmap;
    QByteArray out = cmap.left(head + qsizetype(qstrlen("endcodespacerange"))) + '\n';
    QList<QByteArray> lines;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // An empty target ends some readers' reading of the whole section.
        if (it.value().isEmpty())
            continue;
        lines.append('<' + QByteArray::number(it.key(), 16).rightJustified(4, '0').toUpper() + "> " +
                     utf16Hex(it.value()).replace("<FEFF", "<"));
    }
    // A map section holds at most 100 entries.
    for (qsizetype i = 0; i < lines.size(); i += 100) {
        const QList<QByteArray> part = lines.mid(i, 100);
        out += QByteArray::number(part.size()) + " beginbfchar\n";
        for (const QByteArray &line : part)
            out += line + '\n';
        out += "endbfchar\n";
    }
    out += cmap.mid(tail);
    return out;
}

QByteArray PdfTextLayerWriter::faceName(int face)
{
    QByteArray name = "/F";
    appendNumber(name, 900000 + face, 0);
    return name;
}

void PdfTextLayerWriter::writePage(const PdfRecordedPage &page, PdfTextRecorder &codes, double unitsPerPoint,
                                   double heightPt, QByteArray &out)
{
    if (page.drawn.isEmpty() || page.drawn.size() != page.runs.size())
        return;
    const LineMarks marks = lineMarks(page);
    const QHash<qsizetype, RowBlank> blanks = blanksBetweenLines(page);
    // Device units, y downwards from the sheet's top-left corner.
    appendNumber(out, 1 / unitsPerPoint, 6);
    out += " 0 0 ";
    appendNumber(out, -1 / unitsPerPoint, 6);
    out += " 0 ";
    appendNumber(out, heightPt, 4);
    out += " cm\n";
    std::optional<QRectF> clip;
    std::optional<QColor> color;
    for (qsizetype r = 0; r < page.drawn.size(); ++r) {
        const PdfDrawnRun &run = page.drawn[r];
        if (run.clip != clip) {
            if (clip) {
                out += "Q\n";
                color.reset();
            }
            clip = run.clip;
            if (clip) {
                out += "q\n";
                for (const double v : {clip->x(), clip->y(), clip->width(), clip->height()}) {
                    appendNumber(out, v, 4);
                    out += ' ';
                }
                out += "re W n\n";
            }
        }
        out += marks.before.value(r);
        if (color != run.color) {
            color = run.color;
            for (const double v : {color->redF(), color->greenF(), color->blueF()}) {
                appendNumber(out, v, 4);
                out += ' ';
            }
            out += "rg\n";
        }
        if (const auto blank = blanks.constFind(r); blank != blanks.cend()) {
            const auto [drawn, record] = withBlank(run, page.runs[r], *blank, codes);
            writeRun(out, drawn, record, codes, unitsPerPoint);
        } else {
            writeRun(out, run, page.runs[r], codes, unitsPerPoint);
        }
        out += marks.after.value(r);
    }
    if (clip)
        out += "Q\n";
}

PdfTextLayerWriter::Result PdfTextLayerWriter::write(const QHash<int, QByteArray> &objects, const PdfTextRecorder &text,
                                                     int next)
{
    const QList<PdfRecordedPage> &pages = text.pages();
    const QList<PdfTextFace> &faces = text.faces();
    // The pages in order.
    int pagesObject = -1;
    QList<int> kids;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (dictionaryOf(it.value()).contains("/Type /Pages")) {
            pagesObject = it.key();
            kids = refsIn(bracketed(it.value(), "/Kids", '[', ']'));
        }
    }
    const qsizetype facePages = faces.isEmpty() ? 0 : 1;
    if (kids.size() != pages.size() + facePages)
        return {};

    Result result;
    const auto resourcesOf = [&objects](int page) { return refAfter(dictionaryOf(objects.value(page)), "/Resources"); };
    static const QRegularExpression fontEntry(QStringLiteral("/F(\\d+)\\s+(\\d+) 0 R"));
    // The font the writer embedded for each face, and its code of each of
    // the face's glyphs, from the page they were drawn on (one run a face,
    // in face order, one glyph a line: "... <0041> Tj").
    QList<int> type0(faces.size(), -1);
    QList<QHash<quint32, int>> written(faces.size());
    if (facePages > 0) {
        const int facePage = kids.takeLast();
        const int contents = refAfter(dictionaryOf(objects.value(facePage)), "/Contents");
        const int resources = resourcesOf(facePage);
        QHash<int, int> fontByName; // "/F7" -> object
        auto fe = fontEntry.globalMatch(QString::fromLatin1(bracketed(objects.value(resources), "/Font", '<', '>')));
        while (fe.hasNext()) {
            const auto m = fe.next();
            fontByName.insert(m.captured(1).toInt(), m.captured(2).toInt());
        }
        const QByteArray content = data(objects, objects.value(contents));
        int face = -1;
        qsizetype glyph = 0;
        for (qsizetype at = 0; at < content.size();) {
            qsizetype end = content.indexOf('\n', at);
            if (end < 0)
                end = content.size();
            const QByteArrayView line = QByteArrayView(content).sliced(at, end - at).trimmed();
            at = end + 1;
            if (line == "BT") {
                if (++face >= faces.size())
                    return {};
                glyph = 0;
            } else if (const int name = fontNumber(line); name >= 0 && face >= 0) {
                type0[face] = fontByName.value(name, -1);
            } else if (const int code = glyphCode(line); code >= 0 && face >= 0) {
                if (glyph >= faces[face].glyphs.size())
                    return {};
                written[face].insert(faces[face].glyphs[glyph++], code);
            }
        }
        for (qsizetype f = 0; f < faces.size(); ++f) {
            if (type0[f] < 0 || written[f].size() != faces[f].glyphs.size())
                return {};
        }
        // The page goes: the document's pages are the others.
        QByteArray tree = objects.value(pagesObject);
        const QByteArray oldKids = bracketed(tree, "/Kids", '[', ']');
        QByteArray newKids = "[";
        for (const int kid : std::as_const(kids))
            newKids += QByteArray::number(kid) + " 0 R ";
        newKids += ']';
        tree.replace(tree.indexOf(oldKids), oldKids.size(), newKids);
        static const QRegularExpression count(QStringLiteral("/Count (\\d+)"));
        const auto cm = count.match(QString::fromLatin1(tree));
        if (!cm.hasMatch())
            return {};
        tree.replace(cm.capturedStart(1), cm.capturedLength(1), QByteArray::number(kids.size()));
        result.replaced.insert(pagesObject, tree);
        result.dropped = {facePage, contents};
    }

    // Each face's codes: the glyph of each through the font's CID-to-glyph
    // map (below its first code, the writer's own codes are its glyphs),
    // its width and its text.
    for (qsizetype f = 0; f < faces.size(); ++f) {
        const PdfTextFace &face = faces[f];
        const QByteArray font = dictionaryOf(objects.value(type0[f]));
        const int descendantNumber = refsIn(bracketed(font, "/DescendantFonts", '[', ']')).value(0, -1);
        const int toUnicode = refAfter(font, "/ToUnicode");
        QByteArray descendant = result.replaced.value(descendantNumber, objects.value(descendantNumber));
        if (!font.contains("/Identity-H") || toUnicode < 0 || !descendant.contains("/CIDToGIDMap /Identity"))
            return {};
        const int count = face.firstCode + int(face.glyphOf.size());
        if (count > 0x10000)
            return {};
        // The writer's codes are those its widths list ("[0 [w w ...]]");
        // the codes between them and the first of the face's go nowhere.
        const QByteArray w = bracketed(dictionaryOf(descendant), "/W", '[', ']');
        int ownCodes = face.firstCode;
        static const QRegularExpression single(QStringLiteral("^\\[\\s*0\\s*\\[([-0-9.\\s]*)\\]\\s*\\]$"));
        if (const auto m = single.match(QString::fromLatin1(w)); m.hasMatch())
            ownCodes = std::min<int>(ownCodes, int(m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
        QByteArray map(2 * count, '\0');
        for (int code = 0; code < count; ++code) {
            const int gid = code < ownCodes         ? code
                            : code < face.firstCode ? 0
                                                    : written[f].value(face.glyphOf[code - face.firstCode]);
            map[2 * code] = char((gid >> 8) & 0xff);
            map[2 * code + 1] = char(gid & 0xff);
        }
        const int mapObject = next + int(result.added.size());
        result.added.append(streamObject(mapObject, "/Filter /FlateDecode\n", deflate(map)));
        QByteArray newW = w.isEmpty() ? QByteArray("[") : w.left(w.size() - 1).trimmed();
        newW += ' ' + QByteArray::number(face.firstCode) + " [";
        for (const int width : face.widthOf)
            newW += ' ' + QByteArray::number(width);
        newW += " ]\n]";
        if (w.isEmpty())
            descendant.insert(descendant.indexOf("/CIDToGIDMap"), "/W " + newW + '\n');
        else
            descendant.replace(descendant.indexOf(w), w.size(), newW);
        descendant.replace("/CIDToGIDMap /Identity", "/CIDToGIDMap " + QByteArray::number(mapObject) + " 0 R");
        result.replaced.insert(descendantNumber, descendant);
        // The subset's glyph set no longer lists every code: drop it.
        const int descriptor = refAfter(dictionaryOf(descendant), "/FontDescriptor");
        QByteArray fd = objects.value(descriptor);
        static const QRegularExpression cidSet(QStringLiteral("\\s*/CIDSet \\d+ 0 R"));
        const auto cs = cidSet.match(QString::fromLatin1(dictionaryOf(fd)));
        if (cs.hasMatch()) {
            fd.remove(cs.capturedStart(), cs.capturedLength());
            result.replaced.insert(descriptor, fd);
        }
        QMap<int, QString> &entries = result.cmapEntries[toUnicode];
        for (qsizetype i = 0; i < face.textOf.size(); ++i)
            entries.insert(face.firstCode + int(i), face.textOf[i]);
    }

    // Every page names the faces in its resources and gets its text.
    QByteArray names;
    for (qsizetype f = 0; f < faces.size(); ++f)
        names += faceName(int(f)) + ' ' + QByteArray::number(type0[f]) + " 0 R\n";
    for (qsizetype p = 0; p < kids.size(); ++p) {
        if (!names.isEmpty()) {
            const int resources = resourcesOf(kids[p]);
            QByteArray dict = result.replaced.value(resources, objects.value(resources));
            const qsizetype at = dict.indexOf("/Font <<");
            if (resources < 0 || at < 0)
                return {};
            if (!dict.contains(names))
                dict.insert(at + 8, '\n' + names);
            result.replaced.insert(resources, dict);
        }
        if (!pages[p].content.isEmpty()) {
            const int stream = next + int(result.added.size());
            result.added.append(streamObject(stream, "/Filter /FlateDecode\n", pages[p].content));
            result.pageText.insert(kids[p], stream);
            QSet<QByteArray> &used = result.names[stream];
            for (const int face : pages[p].faces)
                used.insert(faceName(face).mid(1));
        }
    }
    result.written = true;
    return result;
}

QByteArray PdfTextLayerWriter::storedStreamData(const QByteArray &object,
                                                const std::function<QByteArray(int number)> &objectNumbered)
{
    const qsizetype s = object.indexOf("stream");
    if (s < 0)
        return {};
    qsizetype start = s + 6;
    if (object.mid(start, 1) == "\r")
        ++start;
    if (object.mid(start, 1) == "\n")
        ++start;
    const QByteArray dict = object.left(s);
    qsizetype length = -1;
    static const QRegularExpression indirect(QStringLiteral("/Length (\\d+) 0 R"));
    static const QRegularExpression direct(QStringLiteral("/Length (\\d+)"));
    const QString dictionary = QString::fromLatin1(dict);
    if (const auto m = indirect.match(dictionary); m.hasMatch()) {
        const QByteArray value = objectNumbered(m.captured(1).toInt());
        const qsizetype at = value.indexOf(" obj");
        const qsizetype end = value.indexOf("endobj");
        if (at >= 0 && end > at)
            length = value.mid(at + 4, end - at - 4).trimmed().toLongLong();
    } else if (const auto d = direct.match(dictionary); d.hasMatch()) {
        length = d.captured(1).toLongLong();
    }
    if (length < 0 || start + length > object.size())
        return {};
    return object.mid(start, length);
}

} // namespace corvane
