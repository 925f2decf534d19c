/*
 * Reads a PDF's bytes directly, without a PDF library, to recover its text with sizes and
 * positions, its images, page boxes and information strings. The constructor does the work: it
 * loads the objects through the cross-reference table, takes the page order from the page tree,
 * decodes the fonts' code maps and widths, and then runs each page's content stream through a
 * small interpreter for the graphics and text operators. The resulting runs are kept in drawing
 * order and also joined into lines of text. The patterns expect a classic cross-reference table,
 * generation 0 references and four-digit hex codes in the text operators.
 */
#include "support/pdf_text_layer.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvane::test {

namespace {

struct Object
{
    // The bytes between "obj" and "stream" or "endobj", searched as text and not parsed further.
    QByteArray dict;
    QByteArray stream;
};

QByteArray inflate(const QByteArray &data)
{
    // qUncompress takes the expected size first; grow it until the data fits.
    for (quint32 hint = quint32(data.size()) * 8 + 1024, tries = 0; tries < 3; hint *= 8, ++tries) {
        // The size goes in front as four bytes, highest first. For 100 bytes of data the tries
        // announce 1824, 14592 and 116736 bytes. An empty result counts as a failed try, and data
        // that does not inflate ends as an empty stream.
        QByteArray framed(4, '\0');
        framed[0] = char((hint >> 24) & 0xff);
        framed[1] = char((hint >> 16) & 0xff);
        framed[2] = char((hint >> 8) & 0xff);
        framed[3] = char(hint & 0xff);
        const QByteArray out = qUncompress(framed + data);
        if (!out.isEmpty())
            return out;
    }
    return {};
}

Object objectAt(const QByteArray &pdf, qsizetype from)
{
    Object o;
    const qsizetype headerEnd = pdf.indexOf("obj", from);
    const qsizetype end = pdf.indexOf("endobj", headerEnd);
    const qsizetype s = pdf.indexOf("stream", headerEnd);
    // A "stream" found beyond this object's "endobj" belongs to a later object, so this one has
    // only a dictionary.
    if (s < 0 || s > end) {
        o.dict = pdf.mid(headerEnd + 3, end - headerEnd - 3);
        return o;
    }
    o.dict = pdf.mid(headerEnd + 3, s - headerEnd - 3);
    // Skips the word "stream" and its line end, either CR LF or a lone LF. One byte too many or
    // too few here would spoil the compressed data.
    qsizetype dataStart = s + 6;
    if (pdf.at(dataStart) == '\r')
        ++dataStart;
    if (pdf.at(dataStart) == '\n')
        ++dataStart;
    // The object starts where the cross-reference table says, so the first
    // "endstream" after its data ends it.
    qsizetype dataEnd = pdf.indexOf("endstream", dataStart);
    // The writer puts one line feed before "endstream"; the data itself may
    // end in any byte (a carriage return included).
    if (dataEnd > dataStart && pdf.at(dataEnd - 1) == '\n')
        --dataEnd;
    const QByteArray data = pdf.mid(dataStart, dataEnd - dataStart);
    o.stream = o.dict.contains("/FlateDecode") ? inflate(data) : data;
    return o;
}

// Objects by number, found through the cross-reference table.
QHash<int, Object> objectsOf(const QByteArray &pdf)
{
    QHash<int, Object> objects;
    // The last "startxref" counts, as a PDF is read from its end. The number after it is the byte
    // offset of the table: from "startxref\n1234\n%%EOF" the first line left after trimming is
    // "1234".
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return objects;
    const qsizetype xref = pdf.mid(startxref + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
    QList<QByteArray> lines = pdf.mid(xref).split('\n');
    int first = 0;
    qsizetype line = 1;
    while (line < lines.size()) {
        const QList<QByteArray> head = lines[line].trimmed().split(' ');
        if (head.size() != 2)
            break;
        first = head[0].toInt();
        const int count = head[1].toInt();
        for (int k = 0; k < count && line + 1 + k < lines.size(); ++k) {
            const QList<QByteArray> entry = lines[line + 1 + k].trimmed().split(' ');
            // Entries marked "n" are in use and start with the object's byte offset; free ones are
            // left out, so looking them up gives an empty Object.
            if (entry.size() >= 3 && entry[2] == "n")
                objects.insert(first + k, objectAt(pdf, entry[0].toLongLong()));
        }
        line += 1 + count;
    }
    return objects;
}

int refOf(const QByteArray &dict, const char *key)
{
    // The key goes into the pattern as it is, so it must hold no special characters of regular
    // expressions. A missing reference gives -1, and looking that up yields an empty Object, which
    // lets callers chain lookups without checking.
    const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("\\s+(\\d+) 0 R"));
    const auto m = re.match(QString::fromLatin1(dict));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString utf16Hex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString out;
    // Two bytes make one UTF-16 unit, high byte first: "0041" gives "A". A surrogate pair comes
    // through as its two units, and an odd byte at the end is dropped.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return out;
}

struct Font
{
    QByteArray name; // the base font, without a subset tag
    QHash<int, QString> unicode;
    QHash<int, double> widths;  // per 1000 units
    double defaultWidth = 1000; // of the codes /W does not list
};

Font fontOf(const QHash<int, Object> &objects, int id)
{
    Font font;
    const Object &f = objects.value(id);
    // A subset tag is six capitals and a plus sign: "/ABCDEF+Name" gives "Name".
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/>]+)"));
    font.name = baseFont.match(QString::fromLatin1(f.dict)).captured(1).toLatin1();
    const QString cmap = QString::fromLatin1(objects.value(refOf(f.dict, "/ToUnicode")).stream);
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(<[0-9A-Fa-f]+>|\\[[^\\]]*\\])"));
    const qsizetype rangeStart = cmap.indexOf(QStringLiteral("beginbfrange"));
    if (rangeStart >= 0) {
        auto it = range.globalMatch(cmap, rangeStart);
        while (it.hasNext()) {
            const auto m = it.next();
            // Stops at the end of the range block. Past it, the code and text pairs of a
            // beginbfchar block would also match as triples and be taken for ranges.
            if (m.capturedStart() > cmap.indexOf(QStringLiteral("endbfrange"), rangeStart))
                break;
            const int a = m.captured(1).toInt(nullptr, 16), b = m.captured(2).toInt(nullptr, 16);
            const QString target = m.captured(3);
            if (target.startsWith(QLatin1Char('['))) {
                static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
                auto values = hex.globalMatch(target);
                // With an array, each code has its own text; codes beyond the end of a short array
                // get none.
                for (int code = a; code <= b && values.hasNext(); ++code)
                    font.unicode.insert(code, utf16Hex(values.next().captured(1).toLatin1()));
            } else {
                // With a single string, only its last UTF-16 unit counts up: <0003> <0005> <0041>
                // maps 3 to "A", 4 to "B" and 5 to "C".
                QString base = utf16Hex(target.mid(1, target.size() - 2).toLatin1());
                for (int code = a; code <= b; ++code) {
                    font.unicode.insert(code, base);
                    if (!base.isEmpty())
                        base[base.size() - 1] = QChar(base.back().unicode() + 1);
                }
            }
        }
    }
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    // A map may hold several of these blocks, so the search goes on after each one. Matching
    // within the cut-out block keeps pairs from elsewhere out.
    for (qsizetype pos = cmap.indexOf(QStringLiteral("beginbfchar")); pos >= 0;
         pos = cmap.indexOf(QStringLiteral("beginbfchar"), pos + 1)) {
        const qsizetype end = cmap.indexOf(QStringLiteral("endbfchar"), pos);
        auto it = single.globalMatch(cmap.mid(pos, end - pos));
        while (it.hasNext()) {
            const auto m = it.next();
            font.unicode.insert(m.captured(1).toInt(nullptr, 16), utf16Hex(m.captured(2).toLatin1()));
        }
    }
    // Widths: /W [first [w w ...] first [w ...] ...] of the descendant font.
    static const QRegularExpression descendant(QStringLiteral("/DescendantFonts\\s*\\[\\s*(\\d+) 0 R"));
    const auto d = descendant.match(QString::fromLatin1(f.dict));
    if (d.hasMatch()) {
        const QString dict = QString::fromLatin1(objects.value(d.captured(1).toInt()).dict);
        static const QRegularExpression dw(QStringLiteral("/DW (\\d+)"));
        if (const auto m = dw.match(dict); m.hasMatch())
            font.defaultWidth = m.captured(1).toDouble();
        const qsizetype w = dict.indexOf(QStringLiteral("/W ["));
        if (w >= 0) {
            static const QRegularExpression group(QStringLiteral("(\\d+)\\s*\\[([^\\]]*)\\]"));
            // The list is expected to end with "]", a line break and "]". The length is chosen so
            // that the last group keeps its own closing bracket, without which the pattern would
            // not match it.
            const qsizetype end = dict.indexOf(QStringLiteral("]\n]"), w);
            auto it = group.globalMatch(dict.mid(w + 4, end - w - 2));
            while (it.hasNext()) {
                const auto m = it.next();
                // A group gives widths to consecutive codes: "3 [500 600]" sets 500 for code 3 and
                // 600 for code 4.
                int code = m.captured(1).toInt();
                for (const QString &value : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    font.widths.insert(code++, value.toDouble());
            }
        }
    }
    return font;
}

// An affine transform [a b c d e f] in the PDF's row-vector convention.
struct Matrix
{
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// First `x`, then `y`.
Matrix times(const Matrix &x, const Matrix &y)
{
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d,       x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d, x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

Matrix matrixOf(const QList<QByteArray> &operands)
{
    // The last six operands count; with fewer, the result is the identity, which leaves a matrix
    // multiplied by it unchanged.
    const qsizetype n = operands.size();
    if (n < 6)
        return {};
    return {operands[n - 6].toDouble(), operands[n - 5].toDouble(), operands[n - 4].toDouble(),
            operands[n - 3].toDouble(), operands[n - 2].toDouble(), operands[n - 1].toDouble()};
}

// A string of the information dictionary: a hex or a literal string,
// UTF-16 with its byte order mark or Latin-1.
QString pdfString(const QByteArray &raw)
{
    QByteArray bytes;
    if (raw.startsWith('<')) {
        // `raw` may run on past the string to the end of the dictionary, so the end is found here,
        // at the first ">" or at the matching parenthesis.
        bytes = QByteArray::fromHex(raw.mid(1, raw.indexOf('>') - 1));
    } else if (raw.startsWith('(')) {
        // Nested parentheses belong to the text and only the outer pair is dropped: "(a(b)c)"
        // gives "a(b)c". Escaped ones are handled before the depth is counted and do not change
        // it.
        int depth = 0;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char ch = raw[i];
            if (ch == '\\' && i + 1 < raw.size()) {
                const char n = raw[++i];
                // An octal escape has up to three digits: "\101" is 64 + 1 = 65, the letter A. The
                // loop stops one past the last digit, and the step back makes up for the outer
                // loop's own increment.
                if (n >= '0' && n <= '7') {
                    int value = 0, digits = 0;
                    while (digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7') {
                        value = value * 8 + (raw[i] - '0');
                        ++i;
                        ++digits;
                    }
                    --i;
                    bytes += char(value);
                } else {
                    // For other escaped characters, such as a parenthesis or a backslash, the
                    // character stands for itself.
                    bytes += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
                }
                continue;
            }
            if (ch == '(' && depth++ == 0)
                continue;
            if (ch == ')' && --depth == 0)
                break;
            bytes += ch;
        }
    }
    if (bytes.startsWith("\xfe\xff"))
        return utf16Hex(bytes.mid(2).toHex());
    return QString::fromLatin1(bytes);
}

QList<int> refsOf(const QByteArray &dict, const char *key)
{
    QList<int> refs;
    const qsizetype at = dict.indexOf(key);
    if (at < 0)
        return refs;
    // The value is either one reference or an array of them: "5 0 R" gives 5, and "[5 0 R 6 0 R]"
    // gives 5 and 6. Cutting at the bracket or the first " R" keeps references of later keys out.
    QByteArray rest = dict.mid(at + qsizetype(qstrlen(key))).trimmed();
    if (rest.startsWith('['))
        rest = rest.mid(1, rest.indexOf(']') - 1);
    else
        rest = rest.left(rest.indexOf(" R") + 2);
    static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
    auto it = ref.globalMatch(QString::fromLatin1(rest));
    while (it.hasNext())
        refs.append(it.next().captured(1).toInt());
    return refs;
}

} // namespace

PdfTextLayer::PdfTextLayer(const QByteArray &pdf)
{
    const QHash<int, Object> objects = objectsOf(pdf);
    // Pages in the order of the page tree's kids.
    QList<int> pages;
    // The hash has no useful order, so page numbers are taken from the /Kids array and not from
    // the order in which page objects turn up.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it->dict.contains("/Type /Pages")) {
            static const QRegularExpression kid(QStringLiteral("(\\d+) 0 R"));
            const QString dict = QString::fromLatin1(it->dict);
            const qsizetype kids = dict.indexOf(QStringLiteral("/Kids"));
            auto k = kid.globalMatch(dict.mid(kids, dict.indexOf(QLatin1Char(']'), kids) - kids));
            while (k.hasNext())
                pages.append(k.next().captured(1).toInt());
        }
        if (it->dict.contains("/Subtype /Image")) {
            PdfStoredImage image;
            static const QRegularExpression field(QStringLiteral("/(Width|Height|BitsPerComponent)\\s+(\\d+)"));
            auto f = field.globalMatch(QString::fromLatin1(it->dict));
            while (f.hasNext()) {
                // The conditional picks the member that the number is assigned to.
                const auto m = f.next();
                (m.captured(1) == QLatin1String("Width")    ? image.width
                 : m.captured(1) == QLatin1String("Height") ? image.height
                                                            : image.bitsPerComponent) = m.captured(2).toInt();
            }
            image.stencil = it->dict.contains("/ImageMask true");
            // A stencil mask has one bit per sample by definition, and its dictionary may leave
            // the entry out.
            if (image.stencil)
                image.bitsPerComponent = 1;
            static const QRegularExpression filter(QStringLiteral("/Filter\\s*(/\\w+)"));
            image.filter = filter.match(QString::fromLatin1(it->dict)).captured(1).toLatin1();
            m_images.append(image);
        }
    }
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (trailer >= 0) {
        const QByteArray info = objects.value(refOf(pdf.mid(trailer), "/Info")).dict;
        // Finds names followed directly by a string and leaves other values out. Latin-1 keeps one
        // character per byte, so a position in the match is also a position in `info`. The stored
        // keys keep their slash, as in "/Title".
        static const QRegularExpression entry(QStringLiteral("(/\\w+)\\s*(<[0-9A-Fa-f]*>|\\()"));
        auto it = entry.globalMatch(QString::fromLatin1(info));
        while (it.hasNext()) {
            const auto m = it.next();
            m_info.insert(m.captured(1).toLatin1(), pdfString(info.mid(m.capturedStart(2))));
        }
    }
    // Shared by the pages, so a font used on several of them is decoded once.
    QHash<int, Font> fonts;
    for (int pageId : pages) {
        const Object &page = objects.value(pageId);
        static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        const auto boxMatch = box.match(QString::fromLatin1(page.dict));
        const QSizeF mediaBox(boxMatch.captured(1).toDouble(), boxMatch.captured(2).toDouble());
        // Boxes, texts and runs each get one entry per page, in step, so one page index serves the
        // three lists. A page whose own dictionary has no matching /MediaBox gets an empty size.
        m_boxes.append(mediaBox);
        const QByteArray resources = objects.value(refOf(page.dict, "/Resources")).dict;
        QHash<QByteArray, int> fontRefs;
        static const QRegularExpression fontRef(QStringLiteral("/(F\\d+)\\s+(\\d+) 0 R"));
        auto fr = fontRef.globalMatch(QString::fromLatin1(resources));
        while (fr.hasNext()) {
            const auto m = fr.next();
            fontRefs.insert(m.captured(1).toLatin1(), m.captured(2).toInt());
            // The fonts found in the page's resources are decoded before its content is read:
            // inserting into the hash later could move the entry that `font` points to.
            if (!fonts.contains(m.captured(2).toInt()))
                fonts.insert(m.captured(2).toInt(), fontOf(objects, m.captured(2).toInt()));
        }
        QByteArray content;
        // The line feed keeps the last token of one part from merging with the first of the next.
        for (int part : refsOf(page.dict, "/Contents"))
            content += objects.value(part).stream + '\n';
        QList<PdfTextRun> runs;
        PdfTextRun run;
        const Font *font = nullptr;
        double size = 0;
        // `ctm` maps user space to the page, `tm` maps text space to user space and moves on with
        // each glyph, and `lm` remembers the start of the line, from which Td counts.
        Matrix ctm, tm, lm;
        QList<Matrix> saved;
        bool inText = false;
        QList<QByteArray> operands;
        // Tokens are split at white space alone, so operators and their operands must be separated
        // by it in the stream.
        const QList<QByteArray> tokens = content.simplified().split(' ');
        for (const QByteArray &token : tokens) {
            if (token == "q") {
                // Only the transform is saved and restored here; font and size stay as last set.
                saved.append(ctm);
            } else if (token == "Q") {
                if (!saved.isEmpty())
                    ctm = saved.takeLast();
            } else if (token == "cm") {
                // The new matrix applies before the current one, so the order of the factors
                // matters.
                ctm = times(matrixOf(operands), ctm);
            } else if (token == "BT") {
                inText = true;
                // One BT to ET block makes one run, dropped at ET if it showed no text. Its size,
                // font and baseline are those of its last glyph.
                run = PdfTextRun();
                tm = lm = Matrix();
            } else if (token == "ET") {
                inText = false;
                if (!run.text.isEmpty())
                    runs.append(run);
            } else if (!inText) {
                // Other graphics operators.
            } else if (token == "Tf" && operands.size() >= 2) {
                // The operands are a name and a size, as in "/F1 12"; the slash is cut off to
                // match the keys of `fontRefs`.
                font = &fonts[fontRefs.value(operands[operands.size() - 2].mid(1))];
                size = operands.last().toDouble();
            } else if (token == "Tm") {
                tm = lm = matrixOf(operands);
            } else if (token == "Td" && operands.size() >= 2) {
                lm =
                    times(Matrix{1, 0, 0, 1, operands[operands.size() - 2].toDouble(), operands.last().toDouble()}, lm);
                tm = lm;
            } else if ((token == "Tj" || token == "TJ") && !operands.isEmpty() && font) {
                // The operand: one hex string, or an array of hex strings and
                // moves back by thousandths of the size.
                qsizetype from = operands.size() - 1;
                // An array with blanks in it was split into several operands, so this goes back to
                // the token that opens it and joins them again.
                while (token == "TJ" && from > 0 && !operands[from].startsWith('['))
                    --from;
                const QByteArray shown = operands.mid(from).join(' ');
                for (qsizetype i = 0; i < shown.size();) {
                    const char c = shown[i];
                    if (c == '<') {
                        const qsizetype close = shown.indexOf('>', i);
                        if (close < 0)
                            break;
                        const QByteArray hex = shown.mid(i + 1, close - i - 1);
                        // A code is two bytes, four hex digits: <00030004> shows codes 3 and 4.
                        for (qsizetype k = 0; k + 3 < hex.size() + 1; k += 4) {
                            const int code = hex.mid(k, 4).toInt(nullptr, 16);
                            // Text space to user space to page. The size is scaled by the length
                            // of the vertical unit vector and the advance by that of the
                            // horizontal one, so scaling through either matrix is counted.
                            const Matrix m = times(tm, ctm);
                            const double xScale = std::hypot(m.a, m.b);
                            run.size = size * std::hypot(m.c, m.d);
                            run.font = font->name;
                            // PDF measures upwards from the bottom; the baseline is kept as a
                            // distance from the top. On a page 842 high, a glyph at 800 has its
                            // baseline at 42.
                            run.baseline = mediaBox.height() - m.f;
                            run.text += font->unicode.value(code);
                            // In text space: a width of 500 at size 12 moves on by 6. A code
                            // without a mapping adds no text but still takes up its width.
                            const double advance = font->widths.value(code, font->defaultWidth) / 1000.0 * size;
                            run.left = std::min(run.left, m.e);
                            run.right = std::max(run.right, m.e + advance * xScale);
                            tm = times(Matrix{1, 0, 0, 1, advance, 0}, tm);
                        }
                        i = close + 1;
                    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
                        qsizetype end = i + 1;
                        while (end < shown.size() && (shown[end] == '.' || (shown[end] >= '0' && shown[end] <= '9')))
                            ++end;
                        // A number in the array moves against the writing direction, in
                        // thousandths of the size: at size 12, 100 moves back by 1.2 and -250
                        // moves on by 3.
                        tm = times(Matrix{1, 0, 0, 1, -shown.mid(i, end - i).toDouble() / 1000.0 * size, 0}, tm);
                        i = end;
                    } else {
                        ++i;
                    }
                }
            }
            // Tokens that start like a number, string, array or name wait as operands. Others are
            // taken for operators, and the operands are cleared after them so that none leak into
            // the next one.
            if (token.isEmpty() || QByteArray("0123456789.-+<[(/").contains(token[0]))
                operands.append(token);
            else
                operands.clear();
        }
        // Runs that continue one another on a baseline make one piece of
        // text. The writer puts a mixed line's runs in visual order; a piece
        // that holds Arabic reads from the right (its embedded numbers and
        // Latin runs keep their own order), any other from the left.
        QString text;
        QList<PdfTextRun> piece;
        const auto flush = [&] {
            // One letter from the Arabic block or its presentation forms is enough to order the
            // whole piece from the right. Only the runs are reordered; the characters within a run
            // stay as they were shown.
            bool arabic = false;
            for (const PdfTextRun &r : piece) {
                for (const QChar ch : r.text)
                    arabic = arabic || (ch.unicode() >= 0x0600 && ch.unicode() <= 0x06FF) ||
                             (ch.unicode() >= 0xFB50 && ch.unicode() <= 0xFEFF);
            }
            // Stable, so runs with the same edge stay in the order they were drawn.
            std::stable_sort(piece.begin(), piece.end(), [arabic](const PdfTextRun &a, const PdfTextRun &b) {
                return arabic ? a.right > b.right : a.left < b.left;
            });
            // The break goes in front of each piece after the first, so the page's text has none
            // at its end.
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            for (const PdfTextRun &r : piece)
                text += r.text;
            piece.clear();
        };
        for (const PdfTextRun &next : runs) {
            if (!piece.isEmpty()) {
                const PdfTextRun &a = piece.last();
                // The tolerances are in points of the page: baselines within 0.5 count as one
                // line, and edges within 1.0 as touching. A run ending at 100 is continued by one
                // starting at 100.4, but not by one starting at 103.
                const bool sameLine = std::abs(a.baseline - next.baseline) < 0.5;
                bool touching = false;
                // Both edges of each run in the piece are tried, since runs may be drawn from
                // right to left or fill a gap between earlier ones. After `flush` has cleared the
                // piece, `a` must not be used.
                for (const PdfTextRun &p : piece)
                    touching = touching || std::abs(next.left - p.right) < 1.0 || std::abs(p.left - next.right) < 1.0;
                if (!(sameLine && touching))
                    flush();
            }
            piece.append(next);
        }
        // The loop closes a piece only when the next run starts a new one, so the last is still
        // open here.
        if (!piece.isEmpty())
            flush();
        m_pages.append(text);
        m_runs.append(runs);
    }
}

} // namespace corvane::test
