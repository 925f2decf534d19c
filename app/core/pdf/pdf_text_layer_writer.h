#pragma once

#include "core/pdf/pdf_text_recorder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct z_stream_s;

namespace corvane {

// Deflates stream after stream (zlib format, as /FlateDecode wants) with one
// compressor, reset between them: its state and window are allocated once,
// not for every page of a long document. The bytes are those a compressor
// of its own would give each stream.
class PdfDeflater
{
public:
    PdfDeflater();
    ~PdfDeflater();
    PdfDeflater(const PdfDeflater &) = delete;
    PdfDeflater &operator=(const PdfDeflater &) = delete;

    QByteArray deflate(QByteArrayView data);

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_ready = false;
    // Room for the largest stream so far, kept between calls: what comes
    // back holds only the bytes written.
    QByteArray m_room;
};

// Writes the text layer of a PDF from what the drawing recorded
// (PdfTextRecorder). Each page's text is written when the page ends, as a
// content stream of its own drawn over the writer's: every glyph with the
// character code of its face and text (PdfTextFace), whose character map
// entry is that text, a line's glyphs in as few text-showing operations as
// their places allow, and each line that needs it marked with the actual
// text the readers that order by position turn back into the line as
// typed. The PDF writer embeds the faces from a last page on which each
// face's glyphs are drawn once; the finished file maps the codes to the
// glyphs it embedded and drops that page. The file's objects are only read
// here; what changes is handed back to the finisher, which writes the file.
class PdfTextLayerWriter
{
public:
    // The name of a face's font in the pages' resources ("/F900002").
    static QByteArray faceName(int face);

    // Appends the content stream of a page's text to `out` (nothing when no
    // text was drawn); its own transformation from the default user space
    // of a page `heightPt` high to device units (`unitsPerPoint` of them
    // make a point).
    static void writePage(const PdfRecordedPage &page, PdfTextRecorder &codes, double unitsPerPoint, double heightPt,
                          QByteArray &out);

    struct Result
    {
        // Objects whose whole text ("N 0 obj ... endobj") is replaced.
        QHash<int, QByteArray> replaced;
        // New objects, numbered from the `next` given, in order.
        QList<QByteArray> added;
        // Entries to add to character maps, by the map's object number.
        QHash<int, QMap<int, QString>> cmapEntries;
        // The text stream of each page, by the page's object number.
        QHash<int, int> pageText;
        // The names each of those streams uses (its faces' "F900001"), by
        // the stream's object number.
        QHash<int, QSet<QByteArray>> names;
        // Objects of the page the faces were drawn on, left out of the file.
        QList<int> dropped;
        // False when the file does not hold what the record says.
        bool written = false;
    };

    // `objects` holds every object's text by number; the file's last page
    // is the one the faces were drawn on when `text` has faces. Gives
    // nothing (not `written`) when the file does not hold what the record
    // says.
    static Result write(const QHash<int, QByteArray> &objects, const PdfTextRecorder &text, int next);

    // The entries of a ToUnicode character map, code to text; empty when the
    // map is not one the writer makes.
    static QMap<int, QString> readCMap(const QByteArray &cmap);
    // `cmap` with its entries replaced by `entries`.
    static QByteArray writeCMap(const QByteArray &cmap, const QMap<int, QString> &entries);

    // Deflated and inflated stream data (zlib format, as /FlateDecode wants).
    static QByteArray deflate(const QByteArray &data);
    static QByteArray inflate(const QByteArray &data);
    // "<FEFF...>": UTF-16 text as a PDF hex string.
    static QByteArray utf16Hex(const QString &text);
    // The object number after `key` ("/Contents 9 0 R" gives 9); -1 if none.
    static int refAfter(const QByteArray &text, const QByteArray &key);
    // A stream object's data as stored (still filtered), its length given in
    // the object or in the object it names (`objectNumbered` gives that
    // object's text); empty when unreadable.
    static QByteArray storedStreamData(const QByteArray &object,
                                       const std::function<QByteArray(int number)> &objectNumbered);
};

} // namespace corvane
