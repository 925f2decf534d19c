#include "core/pdf/pdf_file_finisher.h"

#include "core/errors.h"
#include "core/pdf/pdf_text_layer_writer.h"
#include "core/pdf/pdf_text_recorder.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

using Writer = PdfTextLayerWriter;

QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

// What a glyph should copy out as: a blank for the tab the writer names it
// by, base letters for presentation forms (Arabic contextual forms, lam-alef,
// Latin ligatures), marks without the blank their isolated forms carry.
// A ligature's letters are written in reading order: the glyph is drawn
// where reading order puts it, and readers that lay text out by position
// take the span its drawing marks (PdfGlyphText).
QString readable(const QString &text)
{
    if (text == QStringLiteral("\t"))
        return QStringLiteral(" ");
    QString out;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool latin = u >= 0xFB00 && u <= 0xFB06;
        const bool arabic = (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
        if (!latin && !arabic) {
            out += ch;
            continue;
        }
        QString base = QString(ch).normalized(QString::NormalizationForm_KC).trimmed();
        if (base.isEmpty()) {
            out += ch;
            continue;
        }
        out += base;
    }
    return out;
}

// A ToUnicode character map, read and written back with every target made
// readable and the glyphs' own entries added. Empty when the map is not one
// the writer makes.
QByteArray readableCMap(const QByteArray &cmap, const QMap<int, QString> &own)
{
    QMap<int, QString> map = PdfTextLayerWriter::readCMap(cmap);
    if (map.isEmpty())
        return {};
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = readable(it.value());
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        map.insert(it.key(), it.value());
    return PdfTextLayerWriter::writeCMap(cmap, map);
}

struct Object
{
    int number = 0;
    qsizetype offset = 0;
    qsizetype end = 0;
};

QByteArray streamObject(int number, const QByteArray &dictExtra, const QByteArray &data)
{
    return QByteArray::number(number) + " 0 obj\n<<\n" + dictExtra + "/Length " + QByteArray::number(data.size()) +
           "\n>>\nstream\n" + data + "\nendstream\nendobj\n";
}

} // namespace

namespace {

// The objects of a file as the writer writes it (a cross-reference table
// giving every object's place), in the order they stand; none when the file
// is not written so.
struct Layout
{
    QList<Object> objects;
    int size = 0; // the table's size: the next free object number
    QByteArray trailer;
};

std::optional<Layout> layoutOf(const QByteArray &pdf)
{
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return std::nullopt;
    const qsizetype xref = pdf.mid(startxref + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (xref <= 0 || xref >= pdf.size() || !pdf.mid(xref).startsWith("xref"))
        return std::nullopt;
    const qsizetype trailerAt = pdf.indexOf("trailer", xref);
    if (trailerAt < 0)
        return std::nullopt;
    Layout layout;
    QList<Object> &objects = layout.objects;
    {
        const QList<QByteArray> lines = pdf.mid(xref, trailerAt - xref).split('\n');
        qsizetype line = 1;
        while (line < lines.size()) {
            const QList<QByteArray> head = lines[line].trimmed().split(' ');
            if (head.size() != 2)
                break;
            const int first = head[0].toInt();
            const int count = head[1].toInt();
            for (int k = 0; k < count && line + 1 + k < lines.size(); ++k) {
                const QList<QByteArray> entry = lines[line + 1 + k].trimmed().split(' ');
                if (entry.size() >= 3 && entry[2] == "n")
                    objects.append({first + k, entry[0].toLongLong(), 0});
            }
            layout.size = std::max(layout.size, first + count);
            line += 1 + count;
        }
    }
    if (objects.isEmpty())
        return std::nullopt;
    std::sort(objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (qsizetype i = 0; i < objects.size(); ++i)
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
    for (const Object &o : objects) {
        if (o.offset <= 0 || o.end <= o.offset || o.end > pdf.size() ||
            !pdf.mid(o.offset, 16).startsWith(QByteArray::number(o.number) + " 0 obj"))
            return std::nullopt;
    }
    layout.trailer = pdf.mid(trailerAt, pdf.indexOf("startxref", trailerAt) - trailerAt);
    return layout;
}

// The file again: its objects in order with `replaced` in place of theirs,
// then `added` (numbered from the table's size), and a table of their places.
QByteArray written(const QByteArray &pdf, const Layout &layout, const QHash<int, QByteArray> &replaced,
                   const QList<QByteArray> &added, const QList<int> &dropped)
{
    const int next = layout.size + int(added.size());
    // Room for the whole file at once, its table's lines (20 bytes each) too.
    qsizetype size = layout.objects.first().offset + 1024 + qsizetype(next) * 20;
    for (const Object &o : layout.objects) {
        const auto it = replaced.constFind(o.number);
        size += it == replaced.cend() ? o.end - o.offset : it->size();
    }
    for (const QByteArray &object : added)
        size += object.size();
    QByteArray out;
    out.reserve(size);
    out += pdf.left(layout.objects.first().offset);
    QList<qsizetype> offsets(next, -1);
    for (const Object &o : layout.objects) {
        if (dropped.contains(o.number))
            continue;
        offsets[o.number] = out.size();
        const auto it = replaced.constFind(o.number);
        if (it == replaced.cend())
            out += QByteArrayView(pdf).sliced(o.offset, o.end - o.offset);
        else
            out += *it;
    }
    for (qsizetype i = 0; i < added.size(); ++i) {
        offsets[layout.size + int(i)] = out.size();
        out += added[i];
    }
    const qsizetype newXref = out.size();
    out += "xref\n0 " + QByteArray::number(next) + "\n0000000000 65535 f \n";
    for (int n = 1; n < next; ++n) {
        if (offsets[n] < 0)
            out += "0000000000 00000 f \n";
        else
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
    }
    QByteArray newTrailer = layout.trailer;
    static const QRegularExpression sizeKey(QStringLiteral("/Size\\s+\\d+"));
    const auto sm = sizeKey.match(QString::fromLatin1(layout.trailer));
    if (sm.hasMatch())
        newTrailer.replace(sm.capturedStart(), sm.capturedLength(), "/Size " + QByteArray::number(next));
    out += newTrailer;
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

// The data of a stream object as stored, its length given in the object
// or in the object it names; empty when unreadable.
QByteArray storedStream(const QByteArray &pdf, const Layout &layout, const QByteArray &object)
{
    return Writer::storedStreamData(object, [&pdf, &layout](int number) {
        QByteArray named;
        for (const Object &o : layout.objects)
            if (o.number == number)
                named = pdf.mid(o.offset, o.end - o.offset);
        return named;
    });
}

// The names a content stream uses ("/Im5 Do", "/F900001 8 Tf", "/GSa gs"),
// and names it merely states (marked content tags); all of them as they
// stand after the slash.
QSet<QByteArray> namesIn(QByteArrayView content)
{
    QSet<QByteArray> names;
    const auto delimiter = [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '/' || c == '<' ||
               c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' || c == '}' || c == '%';
    };
    for (qsizetype at = content.indexOf('/'); at >= 0; at = content.indexOf('/', at + 1)) {
        qsizetype end = at + 1;
        while (end < content.size() && !delimiter(content[end]))
            ++end;
        if (end > at + 1)
            names.insert(content.sliced(at + 1, end - at - 1).toByteArray());
    }
    return names;
}

// A page's resource dictionary as the writer writes it (one entry a line
// inside each kind's dictionary) with only the entries whose names the
// page's content uses; empty when nothing would go or the dictionary is
// not written so.
QByteArray resourcesUsed(const QByteArray &dictionary, const QSet<QByteArray> &used)
{
    const qsizetype open = dictionary.indexOf("<<");
    const qsizetype close = dictionary.lastIndexOf(">>");
    if (open < 0 || close <= open)
        return {};
    QByteArray out = dictionary.left(open + 2);
    bool dropped = false;
    int depth = 0;
    for (const QByteArray &line : dictionary.mid(open + 2, close - open - 2).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.endsWith("<<")) {
            ++depth;
        } else if (trimmed == ">>") {
            --depth;
        } else if (depth == 1 && trimmed.startsWith('/')) {
            const qsizetype space = trimmed.indexOf(' ');
            if (space < 0 || used.contains(trimmed.mid(1, space - 1))) {
                out += '\n' + line;
            } else {
                dropped = true;
            }
            continue;
        } else if (!trimmed.isEmpty() && depth != 0) {
            return {};
        }
        if (depth < 0 || depth > 1)
            return {};
        out += '\n' + line;
    }
    if (!dropped || depth != 0)
        return {};
    return out + dictionary.mid(close);
}

// The document drawn on the writer's one page split into its pages (see
// PdfFileFinish::sheetPages); `names` gets the names each page's drawing
// uses, by the object number of its stream.
QByteArray splitSheet(const QByteArray &pdf, int pages, QHash<int, QSet<QByteArray>> &names)
{
    const auto fail = [] {
        return StateError(QStringLiteral("تعذر تقسيم صفحات ملف PDF: لم يكتب مولد PDF الملف بالشكل المتوقع."));
    };
    const std::optional<Layout> layout = layoutOf(pdf);
    if (!layout)
        throw fail();
    const auto body = [&pdf](const Object &o) { return pdf.mid(o.offset, o.end - o.offset); };
    const Object *tree = nullptr;
    for (const Object &o : layout->objects) {
        const QByteArray head = pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 200));
        if (head.contains("/Type /Pages"))
            tree = &o;
    }
    if (!tree)
        throw fail();
    QByteArray treeBody = body(*tree);
    static const QRegularExpression kids(QStringLiteral("/Kids\\s*\\[\\s*(\\d+) 0 R\\s*\\]"));
    const auto km = kids.match(QString::fromLatin1(treeBody));
    if (!km.hasMatch())
        throw fail();
    const int sheet = km.captured(1).toInt();
    const Object *page = nullptr;
    const Object *content = nullptr;
    const auto find = [&layout](int number) -> const Object * {
        for (const Object &o : layout->objects) {
            if (o.number == number)
                return &o;
        }
        return nullptr;
    };
    page = find(sheet);
    if (!page)
        throw fail();
    const QByteArray pageBody = body(*page);
    const int contents = Writer::refAfter(pageBody, "/Contents");
    content = find(contents);
    if (!content)
        throw fail();
    const QByteArray contentBody = body(*content);
    QByteArray drawing = storedStream(pdf, *layout, contentBody);
    if (contentBody.left(contentBody.indexOf("stream")).contains("/FlateDecode"))
        drawing = Writer::inflate(drawing);
    // The writer begins a page with its state ("... q q") and ends it with
    // "Q Q"; a mark ends the state its page's drawing was in ("Q", "Q q").
    const QRectF mark = PdfFileFinisher::pageBreakMark();
    const QByteArray markText =
        "Q\nQ q\n" + QByteArray::number(qint64(mark.left())) + ' ' + QByteArray::number(qint64(mark.top())) + " m\n";
    const qsizetype begun = drawing.indexOf("q q\n");
    if (drawing.isEmpty() || begun < 0 || !drawing.endsWith("Q Q\n"))
        throw fail();
    const QByteArrayView opening = QByteArrayView(drawing).first(begun + 4);
    QList<qsizetype> breaks;
    for (qsizetype at = drawing.indexOf(markText, begun); at >= 0; at = drawing.indexOf(markText, at + 1))
        breaks.append(at);
    if (breaks.size() != pages - 1)
        throw fail();

    QHash<int, QByteArray> replaced;
    QList<QByteArray> added;
    PdfDeflater deflater;
    const auto streamObject = [](int number, const QByteArray &data) {
        return QByteArray::number(number) + " 0 obj\n<<\n/Filter /FlateDecode\n/Length " +
               QByteArray::number(data.size()) + "\n>>\nstream\n" + data + "\nendstream\nendobj\n";
    };
    const QByteArray contentsRef = "/Contents " + QByteArray::number(contents) + " 0 R";
    QByteArray newKids = "/Kids [";
    QByteArray part;
    for (int p = 0; p < pages; ++p) {
        const qsizetype from = p == 0 ? 0 : breaks[p - 1];
        const qsizetype to = p + 1 < pages ? breaks[p] : drawing.size();
        part.resize(0);
        if (p > 0)
            part += opening;
        part += QByteArrayView(drawing).sliced(from, to - from);
        if (p + 1 < pages)
            part += "Q Q\n";
        const QByteArray data = deflater.deflate(part);
        if (p == 0) {
            names.insert(contents, namesIn(part));
            replaced.insert(contents, streamObject(contents, data));
            newKids += QByteArray::number(sheet) + " 0 R";
            continue;
        }
        const int streamNumber = layout->size + int(added.size());
        names.insert(streamNumber, namesIn(part));
        added.append(streamObject(streamNumber, data));
        const int pageNumber = layout->size + int(added.size());
        QByteArray copy = pageBody;
        copy.replace(0, copy.indexOf(" 0 obj"), QByteArray::number(pageNumber));
        const qsizetype at = copy.indexOf(contentsRef);
        if (at < 0)
            throw fail();
        copy.replace(at, contentsRef.size(), "/Contents " + QByteArray::number(streamNumber) + " 0 R");
        added.append(copy);
        newKids += ' ' + QByteArray::number(pageNumber) + " 0 R";
    }
    newKids += ']';
    treeBody.replace(km.capturedStart(), km.capturedLength(), newKids);
    static const QRegularExpression count(QStringLiteral("/Count \\d+"));
    const auto cm = count.match(QString::fromLatin1(treeBody));
    if (!cm.hasMatch())
        throw fail();
    treeBody.replace(cm.capturedStart(), cm.capturedLength(), "/Count " + QByteArray::number(pages));
    replaced.insert(tree->number, treeBody);
    // The written length of the sheet's drawing goes with it.
    const int length = Writer::refAfter(contentBody.left(contentBody.indexOf("stream")), "/Length");
    const QList<int> dropped =
        contentBody.contains("/Length " + QByteArray::number(length) + " 0 R") ? QList<int>{length} : QList<int>{};
    return written(pdf, *layout, replaced, added, dropped);
}

// `known` holds the names content streams use where the split found them.
QByteArray finishPages(const QByteArray &pdf, const PdfFileFinish &finish, QHash<int, QSet<QByteArray>> known)
{
    // A file with text to write that cannot be read as the writer is
    // known to write it is not given back without its text: the document
    // fails instead, and the caller reports it.
    const bool textToWrite = finish.text && !finish.text->faces().isEmpty();
    const auto unreadable = [&pdf, textToWrite]() -> QByteArray {
        if (textToWrite)
            throw StateError(QStringLiteral("تعذر كتابة نص ملف PDF: لم يكتب مولد PDF الملف بالشكل المتوقع."));
        return pdf;
    };
    const std::optional<Layout> layout = layoutOf(pdf);
    if (!layout)
        return unreadable();
    const QList<Object> &objects = layout->objects;
    const int size = layout->size;
    const QByteArray &trailer = layout->trailer;
    const int infoNumber = Writer::refAfter(trailer, "/Info");

    QSet<int> toUnicode;
    for (qsizetype at = pdf.indexOf("/ToUnicode "); at >= 0; at = pdf.indexOf("/ToUnicode ", at + 1))
        toUnicode.insert(Writer::refAfter(pdf.mid(at, 32), "/ToUnicode"));

    int next = size;
    QList<QByteArray> added;
    PdfTextLayerWriter::Result text;
    if (finish.text) {
        QHash<int, QByteArray> bodies;
        for (const Object &o : objects)
            bodies.insert(o.number, pdf.mid(o.offset, o.end - o.offset));
        text = PdfTextLayerWriter::write(bodies, *finish.text, next);
        if (textToWrite && !text.written)
            unreadable();
        next += int(text.added.size());
        added = text.added;
    }
    int shiftObject = -1;
    // A page's text is drawn over what the writer drew, in a state of its
    // own: the writer's content (moved by the shift) is closed in "q ... Q".
    int openObject = -1;
    int closeObject = -1;
    QHash<int, QByteArray> replaced = text.replaced;
    qsizetype pagesWithText = 0;
    QSet<int> mapsWritten;
    static const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    for (const Object &o : objects) {
        const QByteArray head = pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 400));
        const qsizetype dictAt = head.indexOf(" 0 obj") + 6;
        if (head.contains("/Type /Page\n") && head.contains("/MediaBox")) {
            QByteArray body = replaced.value(o.number, pdf.mid(o.offset, o.end - o.offset));
            const auto m = mediaBox.match(QString::fromLatin1(body));
            if (!m.hasMatch() || finish.pageSizePt.isEmpty())
                continue;
            const double writtenHeight = m.captured(2).toDouble();
            body.replace(m.capturedStart(), m.capturedLength(),
                         "/MediaBox [0 0 " + number(finish.pageSizePt.width()) + ' ' +
                             number(finish.pageSizePt.height()) + ']');
            const double shift = finish.pageSizePt.height() - writtenHeight;
            const int contents = Writer::refAfter(body, "/Contents");
            const int pageText = text.pageText.value(o.number, -1);
            if (pageText >= 0 && contents > 0) {
                if (openObject < 0) {
                    openObject = next++;
                    added.append(streamObject(openObject, {},
                                              std::abs(shift) > 1e-6 ? "q 1 0 0 1 0 " + number(shift) + " cm" : "q"));
                    closeObject = next++;
                    added.append(streamObject(closeObject, {}, "Q"));
                }
                const QByteArray ref = "/Contents " + QByteArray::number(contents) + " 0 R";
                body.replace(ref, "/Contents [" + QByteArray::number(openObject) + " 0 R " +
                                      QByteArray::number(contents) + " 0 R " + QByteArray::number(closeObject) +
                                      " 0 R " + QByteArray::number(pageText) + " 0 R]");
                ++pagesWithText;
            } else if (std::abs(shift) > 1e-6 && contents > 0) {
                if (shiftObject < 0) {
                    shiftObject = next++;
                    added.append(streamObject(shiftObject, {}, "1 0 0 1 0 " + number(shift) + " cm"));
                }
                const QByteArray ref = "/Contents " + QByteArray::number(contents) + " 0 R";
                body.replace(ref, "/Contents [" + QByteArray::number(shiftObject) + " 0 R " +
                                      QByteArray::number(contents) + " 0 R]");
            }
            replaced.insert(o.number, body);
        } else if (o.number == infoNumber && (!finish.author.isEmpty() || !finish.subject.isEmpty())) {
            QByteArray body = pdf.mid(o.offset, o.end - o.offset);
            const qsizetype close = body.lastIndexOf(">>");
            if (close < 0)
                continue;
            QByteArray extra;
            if (!finish.author.isEmpty())
                extra += "/Author " + Writer::utf16Hex(finish.author) + '\n';
            if (!finish.subject.isEmpty())
                extra += "/Subject " + Writer::utf16Hex(finish.subject) + '\n';
            body.insert(close, extra);
            replaced.insert(o.number, body);
        } else if (replaced.contains(o.number)) {
            continue;
        } else if (toUnicode.contains(o.number)) {
            const QByteArray body = pdf.mid(o.offset, o.end - o.offset);
            const qsizetype s = body.indexOf("stream");
            const qsizetype e = body.lastIndexOf("endstream");
            if (s < 0 || e < s)
                continue;
            qsizetype dataStart = s + 6;
            if (body.at(dataStart) == '\r')
                ++dataStart;
            if (body.at(dataStart) == '\n')
                ++dataStart;
            const QByteArray dict = body.mid(dictAt, s - dictAt);
            const int length = Writer::refAfter(dict, "/Length");
            if (length < 0 || dict.contains(" R") || dataStart + length > e)
                continue;
            QByteArray data = body.mid(dataStart, length);
            if (dict.contains("/FlateDecode"))
                data = Writer::inflate(data);
            const QByteArray cmap = readableCMap(data, text.cmapEntries.value(o.number));
            if (!cmap.isEmpty()) {
                replaced.insert(o.number, streamObject(o.number, "/Filter /FlateDecode\n", Writer::deflate(cmap)));
                mapsWritten.insert(o.number);
            }
        } else if (head.contains("/Subtype /Image") && head.contains("/DCTDecode") && finish.text &&
                   !finish.text->jpegs().isEmpty()) {
            // A JPEG the writer made of a picture that came from a JPEG file:
            // the file's own bytes instead (no second loss, no growth).
            static const QRegularExpression width(QStringLiteral("/Width (\\d+)"));
            static const QRegularExpression height(QStringLiteral("/Height (\\d+)"));
            const QString dict = QString::fromLatin1(head);
            const QSize pixels(width.match(dict).captured(1).toInt(), height.match(dict).captured(1).toInt());
            for (const PdfTextRecorder::Jpeg &jpeg : finish.text->jpegs()) {
                if (jpeg.size != pixels || dict.contains(QStringLiteral("/SMask")))
                    continue;
                const QByteArray space = jpeg.components == 1 ? "/DeviceGray" : "/DeviceRGB";
                replaced.insert(
                    o.number,
                    streamObject(o.number,
                                 "/Type /XObject\n/Subtype /Image\n/Width " + QByteArray::number(pixels.width()) +
                                     "\n/Height " + QByteArray::number(pixels.height()) +
                                     "\n/BitsPerComponent 8\n/ColorSpace " + space + "\n/Filter /DCTDecode\n",
                                 jpeg.bytes));
                break;
            }
        } else if (head.contains("/Subtype /Image") &&
                   head.contains("/BitsPerComponent 1\n/ColorSpace /DeviceGray\n")) {
            QByteArray body = pdf.mid(o.offset, o.end - o.offset);
            const qsizetype s = body.indexOf("stream");
            const qsizetype at = body.indexOf("/BitsPerComponent 1\n/ColorSpace /DeviceGray\n");
            if (at < 0 || at > s)
                continue;
            body.replace(at, qsizetype(qstrlen("/BitsPerComponent 1\n/ColorSpace /DeviceGray\n")), "/ImageMask true\n");
            replaced.insert(o.number, body);
        }
    }

    // Every page's text is drawn and every code it uses is mapped to its text.
    if (pagesWithText != text.pageText.size())
        unreadable();
    for (auto it = text.cmapEntries.cbegin(); it != text.cmapEntries.cend(); ++it) {
        if (!mapsWritten.contains(it.key()))
            unreadable();
    }

    // The fonts are subsets: their names carry the subset's tag ("ABCDEF+"),
    // which the writer puts on the font descriptor only.
    static const QRegularExpression fontName(QStringLiteral("/FontName /([A-Z]{6})\\+([^\\s/>\\[\\]()<]+)"));
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont /([^\\s/>\\[\\]()<]+)"));
    QHash<QString, QString> tags;
    for (const Object &o : objects) {
        const QByteArray head = pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 400));
        if (!head.contains("/Type /FontDescriptor"))
            continue;
        const auto m = fontName.match(QString::fromLatin1(head));
        if (m.hasMatch())
            tags.insert(m.captured(2), m.captured(1));
    }
    for (const Object &o : objects) {
        if (tags.isEmpty())
            break;
        QByteArray body = replaced.value(o.number, pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 400)));
        if (!body.contains("/Subtype /Type0") && !body.contains("/Subtype /CIDFontType2"))
            continue;
        const auto m = baseFont.match(QString::fromLatin1(body));
        if (!m.hasMatch() || !tags.contains(m.captured(1)))
            continue;
        if (!replaced.contains(o.number))
            body = pdf.mid(o.offset, o.end - o.offset);
        const auto at = baseFont.match(QString::fromLatin1(body));
        body.insert(at.capturedStart(1), (tags.value(m.captured(1)) + QLatin1Char('+')).toLatin1());
        replaced.insert(o.number, body);
    }

    // The writer names every image, font and state of the document in the
    // one resource dictionary all its pages share: a page taken out of
    // the file (a print shop splits or imposes per sheet) would carry
    // them all. Each page names only what its content uses (as the split
    // and the text layer found it, or read back); pages that use the same
    // share one dictionary.
    known.insert(text.names);
    const auto objectText = [&](int number) -> QByteArray {
        if (const auto it = replaced.constFind(number); it != replaced.cend())
            return *it;
        if (number >= size && number - size < added.size())
            return added[number - size];
        for (const Object &o : objects) {
            if (o.number == number)
                return pdf.mid(o.offset, o.end - o.offset);
        }
        return {};
    };
    QHash<QByteArray, int> shared; // a pruned dictionary -> its object
    for (const Object &o : objects) {
        const QByteArray head = pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 400));
        if (!head.contains("/Type /Page\n"))
            continue;
        QByteArray body = objectText(o.number);
        const int resources = Writer::refAfter(body, "/Resources");
        const qsizetype contentsAt = body.indexOf("/Contents");
        if (resources < 0 || contentsAt < 0)
            continue;
        QList<int> streams;
        const qsizetype valueAt = contentsAt + qsizetype(qstrlen("/Contents"));
        const qsizetype lineEnd = body.indexOf('\n', valueAt);
        static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
        auto refs = ref.globalMatch(QString::fromLatin1(body.mid(valueAt, lineEnd - valueAt)));
        while (refs.hasNext())
            streams.append(refs.next().captured(1).toInt());
        QSet<QByteArray> used;
        for (const int stream : std::as_const(streams)) {
            if (const auto it = known.constFind(stream); it != known.cend()) {
                used.unite(*it);
                continue;
            }
            const QByteArray object = objectText(stream);
            QByteArray data = Writer::storedStreamData(object, objectText);
            if (object.left(object.indexOf("stream")).contains("/FlateDecode"))
                data = Writer::inflate(data);
            used.unite(namesIn(data));
        }
        const QByteArray dictionary = objectText(resources);
        const QByteArray pruned = resourcesUsed(dictionary.mid(dictionary.indexOf(" obj") + 4), used);
        if (pruned.isEmpty())
            continue;
        auto it = shared.constFind(pruned);
        if (it == shared.cend()) {
            const int number = next++;
            added.append(QByteArray::number(number) + " 0 obj" + pruned);
            it = shared.insert(pruned, number);
        }
        body.replace("/Resources " + QByteArray::number(resources) + " 0 R",
                     "/Resources " + QByteArray::number(*it) + " 0 R");
        replaced.insert(o.number, body);
    }

    return written(pdf, *layout, replaced, added, text.dropped);
}

} // namespace

QByteArray PdfFileFinisher::finish(const QByteArray &pdf, const PdfFileFinish &finish)
{
    // A sheet of one page is the document's page as it stands.
    if (finish.sheetPages <= 1)
        return finishPages(pdf, finish, {});
    PdfFileFinish pages = finish;
    pages.sheetPages = 0;
    QHash<int, QSet<QByteArray>> names;
    const QByteArray split = splitSheet(pdf, finish.sheetPages, names);
    return finishPages(split, pages, std::move(names));
}

} // namespace corvane
