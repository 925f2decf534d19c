#pragma once

#include "core/pdf/pdf_text_recorder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

namespace corvane {

// Writes the text layer of a PDF as QPdfWriter wrote it from what the
// drawing recorded (PdfTextRecorder): every glyph drawn with a text of its
// own gets a character code of its own in its font (the same glyph under a
// second code, through the font's CID-to-glyph map), whose character map
// entry is that text; each line that needs it is marked with the actual
// text the readers that order by position turn back into the line as typed. The file's
// objects are only read here; what changes is handed back to the finisher,
// which writes the file.
class PdfTextLayerWriter
{
public:
    struct Result
    {
        // Objects whose whole text ("N 0 obj ... endobj") is replaced.
        QHash<int, QByteArray> replaced;
        // New objects, numbered from the `next` given, in order.
        QList<QByteArray> added;
        // Entries to add to character maps, by the map's object number.
        QHash<int, QMap<int, QString>> cmapEntries;
    };

    // `objects` holds every object's text by number. Gives nothing (and the
    // layer stays as written) when the record and the file do not agree
    // text object for text object.
    static Result write(const QHash<int, QByteArray> &objects, const QList<PdfRecordedPage> &pages, int next);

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
};

} // namespace corvane
