#include "core/pdf/pdf_file_finisher.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QByteArray inflate(const QByteArray &data)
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

QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QByteArray utf16Hex(const QString &text)
{
    QByteArray out = "<FEFF";
    for (const QChar ch : text)
        out += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

QString fromUtf16Hex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return out;
}

// What a glyph should copy out as: a blank for the tab the writer names it
// by, base letters for presentation forms (Arabic contextual forms, lam-alef,
// Latin ligatures), marks without the blank their isolated forms carry.
// Readers put the glyphs of a right-to-left run back in reading order by
// reversing the run character by character, the characters of one glyph
// included; so an Arabic ligature's letters are written last-first, to come
// out first-last (lam-alef copies as lam then alef).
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
        if (arabic && base.size() > 1)
            std::reverse(base.begin(), base.end());
        out += base;
    }
    return out;
}

// A ToUnicode character map, read and written back with every target made
// readable. Empty when the map is not one the writer makes.
QByteArray readableCMap(const QByteArray &cmap)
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
    const qsizetype head = cmap.indexOf("endcodespacerange");
    const qsizetype tail = cmap.indexOf("endcmap");
    if (map.isEmpty() || head < 0 || tail < 0)
        return {};
    QByteArray out = cmap.left(head + qsizetype(qstrlen("endcodespacerange"))) + '\n';
    QList<QByteArray> lines;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString target = readable(it.value());
        if (target.isEmpty())
            continue;
        lines.append('<' + QByteArray::number(it.key(), 16).rightJustified(4, '0').toUpper() + "> " +
                     utf16Hex(target).replace("<FEFF", "<"));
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

struct Object
{
    int number = 0;
    qsizetype offset = 0;
    qsizetype end = 0;
};

int refAfter(const QByteArray &text, const QByteArray &key)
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

QByteArray streamObject(int number, const QByteArray &dictExtra, const QByteArray &data)
{
    return QByteArray::number(number) + " 0 obj\n<<\n" + dictExtra + "/Length " + QByteArray::number(data.size()) +
           "\n>>\nstream\n" + data + "\nendstream\nendobj\n";
}

} // namespace

QByteArray PdfFileFinisher::finish(const QByteArray &pdf, const PdfFileFinish &finish)
{
    // The cross-reference table gives every object's place.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return pdf;
    const qsizetype xref = pdf.mid(startxref + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (xref <= 0 || xref >= pdf.size() || !pdf.mid(xref).startsWith("xref"))
        return pdf;
    const qsizetype trailerAt = pdf.indexOf("trailer", xref);
    if (trailerAt < 0)
        return pdf;
    QList<Object> objects;
    int size = 0;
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
            size = std::max(size, first + count);
            line += 1 + count;
        }
    }
    if (objects.isEmpty())
        return pdf;
    std::sort(objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (qsizetype i = 0; i < objects.size(); ++i)
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
    for (const Object &o : objects) {
        if (o.offset <= 0 || o.end <= o.offset || o.end > pdf.size() ||
            !pdf.mid(o.offset, 16).startsWith(QByteArray::number(o.number) + " 0 obj"))
            return pdf;
    }
    const QByteArray trailer = pdf.mid(trailerAt, pdf.indexOf("startxref", trailerAt) - trailerAt);
    const int infoNumber = refAfter(trailer, "/Info");

    QSet<int> toUnicode;
    for (qsizetype at = pdf.indexOf("/ToUnicode "); at >= 0; at = pdf.indexOf("/ToUnicode ", at + 1))
        toUnicode.insert(refAfter(pdf.mid(at, 32), "/ToUnicode"));

    int next = size;
    QList<QByteArray> added;
    int shiftObject = -1;
    QHash<int, QByteArray> replaced;
    static const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    for (const Object &o : objects) {
        const QByteArray head = pdf.mid(o.offset, std::min<qsizetype>(o.end - o.offset, 400));
        const qsizetype dictAt = head.indexOf(" 0 obj") + 6;
        if (head.contains("/Type /Page\n") && head.contains("/MediaBox")) {
            QByteArray body = pdf.mid(o.offset, o.end - o.offset);
            const auto m = mediaBox.match(QString::fromLatin1(body));
            if (!m.hasMatch() || finish.pageSizePt.isEmpty())
                continue;
            const double writtenHeight = m.captured(2).toDouble();
            body.replace(m.capturedStart(), m.capturedLength(),
                         "/MediaBox [0 0 " + number(finish.pageSizePt.width()) + ' ' +
                             number(finish.pageSizePt.height()) + ']');
            const double shift = finish.pageSizePt.height() - writtenHeight;
            const int contents = refAfter(body, "/Contents");
            if (std::abs(shift) > 1e-6 && contents > 0) {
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
                extra += "/Author " + utf16Hex(finish.author) + '\n';
            if (!finish.subject.isEmpty())
                extra += "/Subject " + utf16Hex(finish.subject) + '\n';
            body.insert(close, extra);
            replaced.insert(o.number, body);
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
            const int length = refAfter(dict, "/Length");
            if (length < 0 || dict.contains(" R") || dataStart + length > e)
                continue;
            QByteArray data = body.mid(dataStart, length);
            if (dict.contains("/FlateDecode"))
                data = inflate(data);
            const QByteArray cmap = readableCMap(data);
            if (!cmap.isEmpty())
                replaced.insert(o.number, streamObject(o.number, {}, cmap));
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

    QByteArray out;
    out.reserve(pdf.size() + 4096);
    out += pdf.left(objects.first().offset);
    QList<qsizetype> offsets(next, -1);
    for (const Object &o : objects) {
        offsets[o.number] = out.size();
        const auto it = replaced.constFind(o.number);
        if (it == replaced.cend())
            out += QByteArrayView(pdf).sliced(o.offset, o.end - o.offset);
        else
            out += *it;
    }
    for (qsizetype i = 0; i < added.size(); ++i) {
        offsets[size + i] = out.size();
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
    QByteArray newTrailer = trailer;
    static const QRegularExpression sizeKey(QStringLiteral("/Size\\s+\\d+"));
    const auto sm = sizeKey.match(QString::fromLatin1(trailer));
    if (sm.hasMatch())
        newTrailer.replace(sm.capturedStart(), sm.capturedLength(), "/Size " + QByteArray::number(next));
    out += newTrailer;
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

} // namespace corvane
