/*
 * Loads a PDF from memory, lets the user pick printer and pages in a dialog, then renders the
 * chosen pages to images and paints them on the printer. Failures leave a text for lastError(); a
 * dismissed dialog is Cancelled and leaves none.
 */
#include "platform/linux/qt_print_service.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>

namespace corvane::platform {

PrintService::Outcome QtPrintService::printPdf(const QByteArray &pdf, const QString &jobName, QWidget *parent)
{
    m_lastError.clear();
    // Declared before the document so that it outlives it; the document reads from this buffer.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
        m_lastError = QStringLiteral("The document cannot be read.");
        return Outcome::Failed;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFromTo(1, document.pageCount());
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(jobName);
    if (dialog.exec() != QDialog::Accepted)
        return Outcome::Cancelled;

    // Printer pages count from 1, with 0 for no range, and document pages from 0: a choice of 2 to
    // 4 becomes 1 to 3.
    int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    int last = printer.toPage() > 0 ? printer.toPage() - 1 : document.pageCount() - 1;
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_lastError = QStringLiteral("The printer cannot be opened.");
        return Outcome::Failed;
    }
    const QRect target = painter.viewport();
    for (int page = first; page <= last; ++page) {
        // The painter has already opened the first page.
        if (page > first)
            printer.newPage();
        const QSizeF points = document.pagePointSize(page);
        // The smaller ratio keeps the whole page in view: 600 by 800 points on 4800 by 7200 pixels
        // gives 8 and 9, so the image is 4800 by 6400.
        const double scale = std::min(target.width() / points.width(), target.height() / points.height());
        const QSize pixels = (points * scale).toSize();
        const QImage image = document.render(page, pixels);
        painter.drawImage(QRect(target.topLeft(), pixels), image);
    }
    painter.end();
    return Outcome::Printed;
}

} // namespace corvane::platform
