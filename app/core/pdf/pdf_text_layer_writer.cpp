#include "core/pdf/pdf_text_layer_writer.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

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

// A stream's data as stored (still filtered); empty when unreadable.
QByteArray storedData(const QHash<int, QByteArray> &objects, const QByteArray &object)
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
    int length = -1;
    static const QRegularExpression indirect(QStringLiteral("/Length (\\d+) 0 R"));
    static const QRegularExpression direct(QStringLiteral("/Length (\\d+)"));
    const QString dictionary = QString::fromLatin1(dict);
    if (const auto m = indirect.match(dictionary); m.hasMatch()) {
        const QByteArray value = objects.value(m.captured(1).toInt());
        const qsizetype at = value.indexOf(" obj");
        if (at >= 0)
            length = value.mid(at + 4, value.indexOf("endobj") - at - 4).trimmed().toInt();
    } else if (const auto d = direct.match(dictionary); d.hasMatch()) {
        length = d.captured(1).toInt();
    }
    if (length < 0 || start + length > object.size())
        return {};
    return object.mid(start, length);
}

QByteArray data(const QHash<int, QByteArray> &objects, const QByteArray &object)
{
    const QByteArray stored = storedData(objects, object);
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

// The widths of a CIDFont's /W array, by CID.
QHash<int, int> widths(const QByteArray &array)
{
    QHash<int, int> out;
    static const QRegularExpression token(QStringLiteral("\\[|\\]|-?\\d+(?:\\.\\d+)?"));
    QList<QString> tokens;
    auto it = token.globalMatch(QString::fromLatin1(array.mid(1, array.size() - 2)));
    while (it.hasNext())
        tokens.append(it.next().captured(0));
    for (qsizetype i = 0; i < tokens.size();) {
        const int first = tokens[i].toInt();
        if (i + 1 < tokens.size() && tokens[i + 1] == QLatin1String("[")) {
            int cid = first;
            for (i += 2; i < tokens.size() && tokens[i] != QLatin1String("]"); ++i)
                out.insert(cid++, int(tokens[i].toDouble()));
            ++i;
        } else if (i + 2 < tokens.size()) {
            for (int cid = first; cid <= tokens[i + 1].toInt(); ++cid)
                out.insert(cid, int(tokens[i + 2].toDouble()));
            i += 3;
        } else {
            break;
        }
    }
    return out;
}

// A code of a font's own: the code of the glyph it shows, what it stands
// for and the width the layer states for it where that is not the glyph's.
struct OwnCode
{
    int code = 0;
    QString text;
    std::optional<int> width;
    bool operator==(const OwnCode &) const = default;
};

size_t qHash(const OwnCode &key, size_t seed = 0)
{
    return qHashMulti(seed, key.code, key.text, key.width.has_value(), key.width.value_or(0));
}

// One font whose glyphs get codes of their own.
struct Font
{
    int type0 = -1;
    int descendant = -1;
    int toUnicode = -1;
    QMap<int, QString> map;            // as the writer made it
    QHash<int, int> widths;            // by code, in thousandths of the size
    int defaultWidth = 1000;           // of codes /W does not list
    QHash<OwnCode, int> codes;         // -> own code
    QList<int> glyphOf;                // own code - first -> the code's glyph
    QList<std::optional<int>> widthOf; // own code - first -> its stated width
    int first = 0;                     // the first own code
};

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
    // such a line to is then read right to left, as assumed below.
    qsizetype from = 0;
    while (from < page.lines.size()) {
        qsizetype to = from + 1;
        while (to < page.lines.size()) {
            const PdfRecordedLine &a = page.lines[to - 1];
            const PdfRecordedLine &b = page.lines[to];
            if (std::abs(a.baseline - b.baseline) > 0.25 * std::max(a.size, b.size))
                break;
            ++to;
        }
        QStringList texts;
        for (qsizetype l = from; l < to; ++l)
            texts.append(page.lines[l].text);
        int groupRight = 0;
        int groupLeft = 0;
        for (const auto &segment : segments(texts.join(QLatin1Char(' ')))) {
            groupRight += segment.first == Side::right;
            groupLeft += segment.first == Side::left;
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
                    pdfium.prepend(QStringLiteral("\u200F\u202C"));
            }
            if (!line.drawnOutOfOrder && positional == line.text && pdfium == line.text)
                continue;
            marks.before[line.firstRun] += "/Span <</ActualText " + PdfTextLayerWriter::utf16Hex(positional) +
                                           ">> BDC\n/Visual <</ActualText " + PdfTextLayerWriter::utf16Hex(pdfium) +
                                           ">> BDC\n";
            marks.after[line.firstRun + line.runCount - 1] += "EMC\nEMC\n";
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

bool readNumber(QByteArrayView text, double &value)
{
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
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
    out += QByteArray::number(v / scale);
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

// The words of a line, split at blanks.
QList<QByteArrayView> wordsOf(QByteArrayView line)
{
    QList<QByteArrayView> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        qsizetype j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i)
            words.append(line.sliced(i, j - i));
        i = j;
    }
    return words;
}

// How much the content's current transformation scales lengths, followed
// through "q", "Q" and "cm" (the only operators that change it).
class ScaleTracker
{
public:
    // Follows a line drawn outside text objects.
    void read(QByteArrayView line)
    {
        if (line.isEmpty() || (!line.endsWith("cm") && line.front() != 'q' && line.front() != 'Q'))
            return;
        double operands[6];
        int count = 0;
        for (const QByteArrayView word : wordsOf(line)) {
            if (word == "q") {
                m_stack.append(m_scale);
            } else if (word == "Q") {
                if (!m_stack.isEmpty())
                    m_scale = m_stack.takeLast();
            } else if (word == "cm") {
                if (count == 6)
                    m_scale *= std::sqrt(std::abs(operands[0] * operands[3] - operands[1] * operands[2]));
                count = 0;
            } else if (double value = 0; readNumber(word, value)) {
                if (count == 6)
                    std::move(operands + 1, operands + 6, operands), count = 5;
                operands[count++] = value;
            } else {
                count = 0;
            }
        }
    }
    double scale() const { return m_scale; }

private:
    double m_scale = 1;
    QList<double> m_stack;
};

// One text object as the writer wrote it: the font and its matrix, then one
// glyph per line, each placed from the last ("dx dy Td <code> Tj").
struct TextObject
{
    QByteArray written; // the object's lines as they go out when not joined
    bool joinable = true;
    int font = -1;   // the font's name number ("/F7" gives 7)
    double size = 0; // the font size
    double matrix[6] = {};
    bool hasMatrix = false;
    struct Glyph
    {
        int code = 0;  // as written out
        int width = 0; // the glyph's advance, in thousandths of the size
        double x = 0;  // in text space, from the object's start
        double y = 0;
    };
    QList<Glyph> glyphs;
};

// Reads the line that sets the font and the matrix ("/F7 757 Tf 1 0 0 -1 0
// 0 Tm"); false for any other line.
bool readFontLine(QByteArrayView line, TextObject &object)
{
    const QList<QByteArrayView> words = wordsOf(line);
    if (words.size() != 10 || words[2] != "Tf" || words[9] != "Tm" || fontNumber(line) < 0)
        return false;
    object.font = fontNumber(line);
    if (!readNumber(words[1], object.size) || object.size <= 0)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (!readNumber(words[3 + i], object.matrix[i]))
            return false;
    }
    object.hasMatrix = true;
    return true;
}

// Writes `object` with its glyphs in as few text-showing operations as
// their places allow (one per baseline: "[<0001><0002> -12 <0003>] TJ") and
// its text space in points on the page. Readers that gather glyphs into
// lines (PDFium) treat every text-showing operation as an object of its own:
// a line of one-glyph objects gives them no direction to read it in, and
// their thresholds assume the text space is not scaled; lines of small
// text then run together.
void writeJoined(QByteArray &out, const TextObject &object, double pageScale)
{
    const double s = pageScale > 1e-9 ? pageScale : 1;
    const TextObject::Glyph &first = object.glyphs.first();
    const double *m = object.matrix;
    out += "BT\n/F";
    out += QByteArray::number(object.font);
    out += ' ';
    appendNumber(out, object.size * s, 4);
    out += " Tf ";
    for (int i = 0; i < 4; ++i) {
        appendNumber(out, m[i] / s, 4);
        out += ' ';
    }
    appendNumber(out, m[0] * first.x + m[2] * first.y + m[4], 4);
    out += ' ';
    appendNumber(out, m[1] * first.x + m[3] * first.y + m[5], 4);
    out += " Tm\n[";
    double lineX = first.x;
    double lineY = first.y;
    for (qsizetype i = 0; i < object.glyphs.size(); ++i) {
        const TextObject::Glyph &g = object.glyphs[i];
        if (i > 0) {
            const TextObject::Glyph &before = object.glyphs[i - 1];
            if (std::abs(g.y - before.y) > 1e-6) {
                out += "] TJ\n";
                appendNumber(out, (g.x - lineX) * s, 4);
                out += ' ';
                appendNumber(out, (g.y - lineY) * s, 4);
                out += " Td [";
                lineX = g.x;
                lineY = g.y;
            } else {
                const double adjust = before.width - (g.x - before.x) * 1000 / object.size;
                if (std::abs(adjust) >= 0.0005) {
                    out += ' ';
                    appendNumber(out, adjust, 3);
                    out += ' ';
                }
            }
        }
        char hex[6] = {'<', 0, 0, 0, 0, '>'};
        static constexpr char digits[] = "0123456789ABCDEF";
        for (int k = 0; k < 4; ++k)
            hex[1 + k] = digits[(g.code >> (12 - 4 * k)) & 0xF];
        out.append(hex, 6);
    }
    out += "] TJ\nET\n";
}
} // namespace

QByteArray PdfTextLayerWriter::deflate(const QByteArray &data)
{
    // qCompress puts the expected size (4 bytes) before the zlib stream.
    return qCompress(data).mid(4);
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

PdfTextLayerWriter::Result PdfTextLayerWriter::write(const QHash<int, QByteArray> &objects,
                                                     const QList<PdfRecordedPage> &pages, int next)
{
    // The pages in order.
    QList<int> kids;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (dictionaryOf(it.value()).contains("/Type /Pages"))
            kids = refsIn(bracketed(it.value(), "/Kids", '[', ']'));
    }
    if (kids.size() != pages.size())
        return {};

    QHash<int, Font> fonts; // by Type0 object number
    const auto fontOf = [&](int number) -> Font * {
        if (fonts.contains(number))
            return &fonts[number];
        const QByteArray type0 = dictionaryOf(objects.value(number));
        if (!type0.contains("/Subtype /Type0") || !type0.contains("/Identity-H"))
            return nullptr;
        Font font;
        font.type0 = number;
        font.descendant = refsIn(bracketed(type0, "/DescendantFonts", '[', ']')).value(0, -1);
        font.toUnicode = refAfter(type0, "/ToUnicode");
        const QByteArray descendant = dictionaryOf(objects.value(font.descendant));
        if (!descendant.contains("/CIDToGIDMap /Identity") || font.toUnicode < 0)
            return nullptr;
        font.map = readCMap(data(objects, objects.value(font.toUnicode)));
        const QHash<int, int> w = widths(bracketed(descendant, "/W", '[', ']'));
        font.widths = w;
        if (const int dw = refAfter(descendant, "/DW"); dw >= 0)
            font.defaultWidth = dw;
        int last = font.map.isEmpty() ? 0 : font.map.lastKey();
        for (auto i = w.cbegin(); i != w.cend(); ++i)
            last = std::max(last, i.key());
        font.first = last + 1;
        return &(fonts[number] = font);
    };

    Result result;
    for (qsizetype p = 0; p < kids.size(); ++p) {
        const QByteArray page = dictionaryOf(objects.value(kids[p]));
        const int contents = refAfter(page, "/Contents");
        const QByteArray resources = objects.value(refAfter(page, "/Resources"));
        const QByteArray fontDict = bracketed(resources.isEmpty() ? page : resources, "/Font", '<', '>');
        QHash<int, int> fontByName; // "/F7" -> object
        static const QRegularExpression entry(QStringLiteral("/F(\\d+)\\s+(\\d+) 0 R"));
        auto fe = entry.globalMatch(QString::fromLatin1(fontDict));
        while (fe.hasNext()) {
            const auto m = fe.next();
            fontByName.insert(m.captured(1).toInt(), m.captured(2).toInt());
        }
        const QList<PdfRecordedRun> &runs = pages[p].runs;
        const QByteArray content = data(objects, objects.value(contents));
        if (contents < 0 || (content.isEmpty() && !runs.isEmpty()))
            return {};
        const LineMarks marks = lineMarks(pages[p]);
        QByteArray out;
        out.reserve(content.size() + content.size() / 4);
        qsizetype run = -1;
        qsizetype glyph = 0;
        bool inText = false;
        Font *font = nullptr;
        ScaleTracker scale;
        TextObject object;
        // Line by line; the writer sets one glyph per line ("... <0041> Tj").
        for (qsizetype at = 0; at <= content.size();) {
            qsizetype end = content.indexOf('\n', at);
            if (end < 0)
                end = content.size();
            const QByteArrayView raw = QByteArrayView(content).sliced(at, end - at);
            at = end + 1;
            const QByteArrayView line = raw.trimmed();
            if (line == "BT") {
                if (inText || ++run >= runs.size())
                    return {};
                inText = true;
                glyph = 0;
                font = nullptr;
                out += marks.before.value(run);
                object = TextObject();
                object.written += raw;
                object.written += '\n';
                continue;
            }
            if (line == "ET") {
                if (!inText || glyph != runs[run].size())
                    return {};
                inText = false;
                if (object.joinable && object.hasMatrix && !object.glyphs.isEmpty()) {
                    writeJoined(out, object, scale.scale());
                } else {
                    out += object.written;
                    out += raw;
                    out += '\n';
                }
                out += marks.after.value(run);
                continue;
            }
            if (!inText) {
                scale.read(line);
                out += raw;
                out += '\n';
                continue;
            }
            const int code = glyphCode(line);
            if (code < 0) {
                if (const int name = fontNumber(line); name >= 0) {
                    font = fontOf(fontByName.value(name, -1));
                    if (object.hasMatrix || !readFontLine(line, object) || !font)
                        object.joinable = false;
                } else {
                    object.joinable = false;
                }
                object.written += raw;
                object.written += '\n';
                continue;
            }
            if (glyph >= runs[run].size())
                return {};
            const PdfRecordedGlyph &r = runs[run][glyph++];
            int written = code;
            if (r.own && font && (font->map.value(code) != r.text || r.width)) {
                const OwnCode key{code, r.text, r.width};
                written = font->codes.value(key, -1);
                if (written < 0) {
                    written = font->first + int(font->glyphOf.size());
                    if (written > 0xFFFF)
                        return {};
                    font->codes.insert(key, written);
                    font->glyphOf.append(code);
                    font->widthOf.append(r.width);
                }
            }
            // "dx dy Td <code> Tj": the place, from the glyph before.
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            double dx = 0;
            double dy = 0;
            if (second < 0 || line.size() - second < 4 || line.sliced(second, 4) != " Td " ||
                !readNumber(line.first(first), dx) || !readNumber(line.sliced(first + 1, second - first - 1), dy) ||
                !font) {
                object.joinable = false;
            } else {
                const TextObject::Glyph last = object.glyphs.isEmpty() ? TextObject::Glyph() : object.glyphs.last();
                object.glyphs.append({written, r.width.value_or(font->widths.value(code, font->defaultWidth)),
                                      last.x + dx, last.y + dy});
            }
            object.written += line.first(line.size() - 9);
            object.written += '<';
            object.written += QByteArray::number(written, 16).rightJustified(4, '0').toUpper();
            object.written += "> Tj\n";
        }
        if (inText || run + 1 != runs.size())
            return {};
        out.chop(1);
        result.replaced.insert(contents, streamObject(contents, "/Filter /FlateDecode\n", deflate(out)));
    }

    for (Font &font : fonts) {
        if (font.glyphOf.isEmpty())
            continue;
        // The glyph of every code: the writer's codes are their glyphs.
        const int count = font.first + int(font.glyphOf.size());
        QByteArray map(2 * count, '\0');
        for (int code = 0; code < count; ++code) {
            const int gid = code < font.first ? code : font.glyphOf[code - font.first];
            map[2 * code] = char((gid >> 8) & 0xff);
            map[2 * code + 1] = char(gid & 0xff);
        }
        const int mapObject = next + int(result.added.size());
        result.added.append(streamObject(mapObject, "/Filter /FlateDecode\n", deflate(map)));

        QByteArray descendant = objects.value(font.descendant);
        const QByteArray w = bracketed(dictionaryOf(descendant), "/W", '[', ']');
        const QHash<int, int> known = widths(w);
        QByteArray added = QByteArray::number(font.first) + " [";
        for (qsizetype i = 0; i < font.glyphOf.size(); ++i)
            added += ' ' + QByteArray::number(font.widthOf[i].value_or(known.value(font.glyphOf[i], 0)));
        added += " ]";
        QByteArray newW = w;
        newW.insert(newW.size() - 1, ' ' + added + ' ');
        descendant.replace(descendant.indexOf(w), w.size(), newW);
        descendant.replace("/CIDToGIDMap /Identity", "/CIDToGIDMap " + QByteArray::number(mapObject) + " 0 R");
        result.replaced.insert(font.descendant, descendant);
        // The subset's glyph set no longer lists every code: drop it.
        const int descriptor = refAfter(dictionaryOf(descendant), "/FontDescriptor");
        QByteArray fd = objects.value(descriptor);
        static const QRegularExpression cidSet(QStringLiteral("\\s*/CIDSet \\d+ 0 R"));
        const auto cs = cidSet.match(QString::fromLatin1(dictionaryOf(fd)));
        if (cs.hasMatch()) {
            fd.remove(cs.capturedStart(), cs.capturedLength());
            result.replaced.insert(descriptor, fd);
        }

        QMap<int, QString> &entries = result.cmapEntries[font.toUnicode];
        for (auto it = font.codes.cbegin(); it != font.codes.cend(); ++it)
            entries.insert(it.value(), it.key().text);
    }
    return result;
}

} // namespace corvane
