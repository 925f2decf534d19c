#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace corvane {

class PdfTextRecorder;

// What the PDF writer leaves out or rounds, put right in the written file.
struct PdfFileFinish
{
    // The exact page size in points: the writer states whole points.
    QSizeF pageSizePt;
    // Written into the information dictionary when not empty.
    QString author;
    QString subject;
    // The text written for each page and the faces it is set in; none
    // leaves the text the writer drew as it made it (but readable).
    const PdfTextRecorder *text = nullptr;
    // The document's pages drawn one after another on the writer's one
    // page, each after a page break mark (PdfFileFinisher::pageBreakMark);
    // 0 when the writer's pages are the document's (1: its one page is).
    int sheetPages = 0;
};

// Rewrites a PDF as QPdfWriter wrote it:
// - a document drawn on one page of the writer (`sheetPages`) is split into
//   its pages first: each page's drawing, from its page break mark on, goes
//   into a content stream of its own, begun as the writer begins a page
//   and ended as it ends one, and a page of its own with the writer's page
//   resources; a file whose marks do not match is a StateError;
// - every page's boxes take the exact page size, and its content is moved
//   by what the writer's whole-point page height left out, so the content
//   keeps its place from the top of the sheet;
// - the information dictionary gets the author and the subject;
// - every page gets the text written for it when it ended, over what the
//   writer drew, and the fonts map its codes to the glyphs the writer
//   embedded from its last page, which is left out (PdfTextLayerWriter);
//   the writer's character maps name a blank by the tab (both map to one
//   glyph), and shaped Arabic glyphs and Latin ligatures by their
//   presentation forms; they are mapped to the blank and to the base
//   letters;
// - one-bit grey images (the QR codes) become stencil masks, painted in the
//   colour that was current when they were drawn (the pen's).
// Bytes it does not understand are given back unchanged, unless there is
// text to write in them: a file that does not hold what the text was
// recorded for (the writer drew it otherwise) would leave the document
// without its text, and is a StateError instead.
class PdfFileFinisher
{
public:
    static QByteArray finish(const QByteArray &pdf, const PdfFileFinish &finish);
    // Where a page break mark is drawn, in device units: a clip off the
    // sheet with a fill inside it, which nothing else draws.
    static QRectF pageBreakMark() { return QRectF(-987100, -987100, 100, 100); }
};

} // namespace corvane
