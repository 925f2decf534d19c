/*
 * Opens one PDF twice over the same bytes: QPdfDocument answers for status, page count, sizes,
 * metadata, viewer text and rendering, and PdfTextLayer for the text as stored. The searches
 * (`count`, `everyPageNumbered`) and the text dump work on the stored text, with the page count
 * taken from QPdfDocument. Pages are numbered from 0 in calls and from 1 in file names and in the
 * text looked for.
 */
#include "support/pdf_probe.h"

#include "support/pdf_text_layer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>

namespace corvane::test {

struct PdfProbe::Data
{
    explicit Data(const QByteArray &pdf)
        : layer(pdf)
    {}
    // The order of the members matters: they are destroyed from the last to the first, so the
    // document goes before the buffer it reads from, and the buffer before its bytes.
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
    PdfTextLayer layer;
};

PdfProbe::PdfProbe(QByteArray pdf)
    : m_data(new Data(pdf))
{
    // Moved only now, after the Data constructor has read `pdf` for the text layer. The buffer
    // keeps a pointer to `bytes`, which therefore must stay in place and unchanged while the
    // document is in use.
    m_data->bytes = std::move(pdf);
    m_data->buffer.setBuffer(&m_data->bytes);
    m_data->buffer.open(QIODevice::ReadOnly);
    m_data->document.load(&m_data->buffer);
}

PdfProbe::~PdfProbe()
{
    delete m_data;
}

bool PdfProbe::isReady() const
{
    return m_data->document.status() == QPdfDocument::Status::Ready;
}

int PdfProbe::pageCount() const
{
    return m_data->document.pageCount();
}

QSizeF PdfProbe::pageSize(int page) const
{
    return m_data->document.pagePointSize(page);
}

QString PdfProbe::pageText(int page) const
{
    return m_data->layer.pageText(page);
}

QString PdfProbe::viewerText(int page) const
{
    return m_data->document.getAllText(page).text();
}

QString PdfProbe::text() const
{
    QStringList pages;
    for (int page = 0; page < pageCount(); ++page)
        pages.append(pageText(page));
    return pages.join(QLatin1Char('\n'));
}

QString PdfProbe::title() const
{
    return m_data->document.metaData(QPdfDocument::MetaDataField::Title).toString();
}

QString PdfProbe::author() const
{
    return m_data->document.metaData(QPdfDocument::MetaDataField::Author).toString();
}

QString PdfProbe::subject() const
{
    return m_data->document.metaData(QPdfDocument::MetaDataField::Subject).toString();
}

const PdfTextLayer &PdfProbe::layer() const
{
    return m_data->layer;
}

QImage PdfProbe::render(int page, double scale) const
{
    // Points times scale gives pixels, rounded: a page of 595 x 842 points at 2.0 becomes 1190 x
    // 1684.
    return m_data->document.render(page, (pageSize(page) * scale).toSize());
}

QStringList PdfProbe::savePages(const QString &directory, const QString &stem, double scale) const
{
    QDir().mkpath(directory);
    QStringList paths;
    for (int page = 0; page < pageCount(); ++page) {
        QImage image = render(page, scale);
        // Pages render with a transparent background.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&opaque);
            painter.drawImage(0, 0, image);
        }
        const QString path = QStringLiteral("%1/%2-%3.png").arg(directory, stem).arg(page + 1);
        opaque.save(path);
        paths.append(path);
    }
    return paths;
}

int PdfProbe::count(const QString &needle) const
{
    // Counted over the joined pages, line breaks included, so a needle whose text is stored in two
    // pieces is not found.
    return int(text().count(needle));
}

bool PdfProbe::everyPageNumbered() const
{
    const int pages = pageCount();
    for (int page = 0; page < pages; ++page) {
        if (!pageText(page).contains(QStringLiteral("%1/%2").arg(page + 1).arg(pages)))
            return false;
    }
    // A document without pages, or one that did not load, does not pass as numbered.
    return pages > 0;
}

void PdfProbe::saveForReview(const QString &stem) const
{
    const QString directory = qEnvironmentVariable("CORVANE_PDF_RENDER_DIR");
    if (directory.isEmpty())
        return;
    // Comes before the text file because it also creates the directory.
    savePages(directory, stem);
    QFile text(QStringLiteral("%1/%2.txt").arg(directory, stem));
    if (text.open(QIODevice::WriteOnly)) {
        for (int page = 0; page < pageCount(); ++page)
            text.write(QStringLiteral("=== page %1 ===\n%2\n").arg(page + 1).arg(pageText(page)).toUtf8());
    }
}

} // namespace corvane::test
