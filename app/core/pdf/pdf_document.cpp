/*
 * Builds a PDF in memory by drawing all its pages on one QPdfWriter page, then has the finisher
 * split the result into real pages. The constructor sets up the writer over a memory buffer and
 * scales the painter to points. Callers draw through that painter and call newPage() between
 * pages, which leaves a mark in the drawing. The text recorder is told where each page ends and
 * keeps the faces, glyphs and JPEG bytes that finish() hands on. The marks drawn and m_breaks must
 * agree, since the finisher throws when their number differs.
 */
#include "core/pdf/pdf_document.h"

#include "core/errors.h"
#include "core/pdf/pdf_file_finisher.h"
#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_image.h"

#include <QGlyphRun>
#include <QImageReader>

#include <QPageLayout>
#include <QPageSize>

namespace corvane {

PdfPageSetup PdfPageSetup::a4(bool landscape)
{
    // In points, 210 x 297 mm comes to about 595.28 x 841.89; landscape swaps the two.
    const QSizeF portrait(pdfPoints(210), pdfPoints(297));
    return {landscape ? portrait.transposed() : portrait};
}

PdfPageSetup PdfPageSetup::a5()
{
    return {QSizeF(pdfPoints(148), pdfPoints(210))};
}

namespace {

QByteArray xmpMetadata(const PdfDocumentInfo &info)
{
    // The values become XML element text, so a title such as "A & B" has to go in as "A &amp; B".
    const auto esc = [](const QString &text) { return text.toHtmlEscaped().toUtf8(); };
    QByteArray xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                     "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                     "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                     "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                     "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n";
    xmp += "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + esc(info.title) + "</rdf:li></rdf:Alt></dc:title>\n";
    if (!info.author.isEmpty())
        xmp += "<dc:creator><rdf:Seq><rdf:li>" + esc(info.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    if (!info.subject.isEmpty()) {
        xmp += "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + esc(info.subject) +
               "</rdf:li></rdf:Alt></dc:description>\n";
        xmp += "<pdf:Keywords>" + esc(info.subject) + "</pdf:Keywords>\n";
    }
    xmp += "<xmp:CreatorTool>" + esc(info.creator) + "</xmp:CreatorTool>\n";
    xmp += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    return xmp;
}

} // namespace

PdfDocument::PdfDocument(const PdfPageSetup &page, const QString &title)
    : PdfDocument(page, PdfDocumentInfo{title, QStringLiteral("Corvane"), {}, {}})
{}

PdfDocument::PdfDocument(const PdfPageSetup &page, const PdfDocumentInfo &info)
    : m_page(page)
    , m_info(info)
    , m_buffer(&m_bytes)
{
    PdfFonts::ensureRegistered();
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    m_writer->setTitle(info.title);
    m_writer->setCreator(info.creator);
    // With neither author nor subject, as from the title-only constructor, the writer keeps its
    // own XMP metadata.
    if (!info.author.isEmpty() || !info.subject.isEmpty())
        m_writer->setDocumentXmpMetadata(xmpMetadata(info));
    m_writer->setResolution(kPdfResolution);
    m_text.attach(m_writer.get());
    const QPageSize size(page.sizePt, QPageSize::Point, QString(), QPageSize::ExactMatch);
    // The orientation stays Portrait for landscape sheets too, because sizePt already has its
    // sides swapped.
    m_writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    if (!m_painter.begin(m_writer.get()))
        throw StateError(QStringLiteral("تعذر بدء ملف PDF."));
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    // 7200 / 72 gives 100 device units to the point.
    m_painter.scale(kPdfResolution / 72.0, kPdfResolution / 72.0);
}

PdfDocument::~PdfDocument()
{
    // Still active only when the document is dropped before finish().
    if (m_painter.isActive())
        m_painter.end();
    m_text.detach();
}

bool PdfDocument::keepJpeg(const QByteArray &jpeg, const QSize &decodedSize)
{
    const std::optional<PdfImage::JpegFrame> frame = PdfImage::jpegFrame(jpeg);
    // Four-component (CMYK) files are refused, as the finisher writes only DeviceGray or
    // DeviceRGB. The size must match because the finisher finds the image to replace by its pixel
    // width and height.
    if (!frame || (frame->components != 1 && frame->components != 3) || frame->size != decodedSize)
        return false;
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.transformation() != QImageIOHandler::TransformationNone)
        return false;
    m_text.addJpeg({frame->size, frame->components, jpeg});
    return true;
}

void PdfDocument::newPage()
{
    // The recorder closes its page before the mark is drawn and opens the next one after it. The
    // painter is the same throughout, so a pen or transform set by the caller carries over to the
    // new page.
    m_text.endPage(kPdfResolution / 72.0, m_page.sizePt.height());
    markPageBreak();
    m_text.newPage();
    ++m_pages;
}

void PdfDocument::markPageBreak()
{
    // The writer starts the next page's drawing from the page's own state:
    // the mark sets a clip of its own (the state is written again after
    // it), off the sheet, and draws inside it, so that it is written out.
    m_painter.save();
    // The finisher searches the drawing for the mark's own coordinates, so they must be written in
    // unscaled device units.
    m_painter.resetTransform();
    m_painter.setClipRect(PdfFileFinisher::pageBreakMark(), Qt::ReplaceClip);
    m_painter.fillRect(PdfFileFinisher::pageBreakMark(), Qt::black);
    m_painter.restore();
    // Counted apart from m_pages, because finish() adds a break for its glyph page.
    ++m_breaks;
}

QByteArray PdfDocument::finish()
{
    // A second call skips the work and returns the stored bytes.
    if (!m_finished) {
        m_finished = true;
        m_text.endPage(kPdfResolution / 72.0, m_page.sizePt.height());
        // The writer embeds the glyphs it draws: each face's glyphs are
        // drawn once on a last page, which the finished file leaves out.
        if (!m_text.faces().isEmpty()) {
            markPageBreak();
            m_painter.save();
            m_painter.resetTransform();
            m_painter.setClipping(false);
            m_painter.setPen(Qt::black);
            for (const PdfTextFace &face : m_text.faces()) {
                QGlyphRun run;
                run.setRawFont(face.font);
                run.setGlyphIndexes(face.glyphs);
                // Every glyph lands on the same point, since only its presence matters here.
                run.setPositions(QList<QPointF>(face.glyphs.size(), QPointF(0, 0)));
                m_painter.drawGlyphRun(QPointF(0, 0), run);
            }
            m_painter.restore();
        }
        // Ending the painter makes the writer complete the file in the buffer, so this comes
        // before the writer is released and m_bytes is read.
        m_painter.end();
        m_text.detach();
        m_writer.reset();
        m_buffer.close();
        // Three pages with text have two breaks plus the glyph page's, so the finisher is told to
        // expect four.
        m_bytes =
            PdfFileFinisher::finish(m_bytes, {m_page.sizePt, m_info.author, m_info.subject, &m_text, m_breaks + 1});
    }
    return m_bytes;
}

} // namespace corvane
