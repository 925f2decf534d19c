#include "core/pdf/pdf_document.h"

#include "core/errors.h"
#include "core/pdf/pdf_fonts.h"

#include <QPageLayout>
#include <QPageSize>

namespace corvane {

PdfPageSetup PdfPageSetup::a4(bool landscape)
{
    const QSizeF portrait(pdfPoints(210), pdfPoints(297));
    return {landscape ? portrait.transposed() : portrait};
}

PdfDocument::PdfDocument(const PdfPageSetup &page, const QString &title)
    : m_page(page)
    , m_buffer(&m_bytes)
{
    PdfFonts::ensureRegistered();
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("Corvane"));
    m_writer->setResolution(72);
    const QPageSize size(page.sizePt, QPageSize::Point, QString(), QPageSize::ExactMatch);
    m_writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    if (!m_painter.begin(m_writer.get()))
        throw StateError(QStringLiteral("تعذر بدء ملف PDF."));
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

PdfDocument::~PdfDocument()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PdfDocument::newPage()
{
    m_writer->newPage();
    ++m_pages;
}

QByteArray PdfDocument::finish()
{
    if (!m_finished) {
        m_finished = true;
        m_painter.end();
        m_writer.reset();
        m_buffer.close();
    }
    return m_bytes;
}

} // namespace corvane
