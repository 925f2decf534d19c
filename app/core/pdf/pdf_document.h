#pragma once

#include "core/pdf/pdf_text_recorder.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>

#include <memory>

namespace corvane {

// The resolution PDF pages are drawn at: a hundred device units per point.
inline constexpr int kPdfResolution = 7200;

// Millimetres to PDF points (72 / 25.4).
inline constexpr double kPdfPointsPerMm = 72.0 / 25.4;
inline constexpr double pdfPoints(double millimetres)
{
    return millimetres * kPdfPointsPerMm;
}

// One page size in points, no page margins: the whole sheet is drawable.
struct PdfPageSetup
{
    QSizeF sizePt;

    // A4, 210 x 297 mm, or 297 x 210 mm when `landscape`.
    static PdfPageSetup a4(bool landscape);
    // A5, 148 x 210 mm, upright.
    static PdfPageSetup a5();
};

// The document properties a PDF carries: all of them go into its
// information dictionary, and `author` and `subject` also into its XMP
// metadata.
struct PdfDocumentInfo
{
    QString title;
    QString creator = QStringLiteral("Corvane");
    QString author;
    QString subject;
};

// A PDF written into memory with QPdfWriter at `kPdfResolution` dots per inch
// with the painter scaled to points, so the painter's unit is the PDF point
// and (0, 0) is the sheet's top-left corner, y downwards; text is set in the
// fine device units (PdfFonts::textScale), so its sizes are exact. The page
// boxes are the exact page size. The embedded fonts are registered before the
// first page.
// Text drawn through PdfTextBlock, PdfTextBox and PdfGlyphText is recorded,
// so the finished file's text layer reads as typed in every reader.
// Every image drawn from the same QImage (same cache key, full source rect) is
// embedded once, however often it is drawn.
// The pages are drawn one after another on one page of the writer, each
// after a page break mark, and the finished file splits them: the writer
// sets up a buffer of its own for every page it writes, which costs far more
// than the page's drawing on a long document.
class PdfDocument
{
public:
    PdfDocument(const PdfPageSetup &page, const QString &title);
    PdfDocument(const PdfPageSetup &page, const PdfDocumentInfo &info);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // The painter of the current page; the first page exists from the start.
    QPainter &painter() { return m_painter; }
    const PdfPageSetup &page() const { return m_page; }
    QRectF pageRect() const { return QRectF(QPointF(0, 0), m_page.sizePt); }
    int pageCount() const { return m_pages; }
    // Stores `jpeg`, the file an image of `decodedSize` drawn on the
    // document was decoded from, as it is instead of the writer's own JPEG
    // of its pixels. False (the writer's JPEG stays) when the bytes are not
    // a grey or colour JPEG the file can hold as they are, or ask to be
    // turned (the pixels drawn are then not the file's).
    bool keepJpeg(const QByteArray &jpeg, const QSize &decodedSize);
    // Starts a new page of the same size.
    void newPage();
    // Ends the document and returns its bytes; the document is unusable after.
    QByteArray finish();

private:
    void markPageBreak();

    PdfPageSetup m_page;
    PdfDocumentInfo m_info;
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    PdfTextRecorder m_text;
    int m_pages = 1;
    int m_breaks = 0;
    bool m_finished = false;
};

} // namespace corvane
