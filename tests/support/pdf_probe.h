#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "support/pdf_text_layer.h"

namespace corvane::test {

// Reads any PDF back with the PDF module: pages, their sizes and text, the
// title, and pages rendered to images (for looking at and for sampling colours).
class PdfProbe
{
public:
    explicit PdfProbe(QByteArray pdf);
    ~PdfProbe();
    PdfProbe(const PdfProbe &) = delete;
    PdfProbe &operator=(const PdfProbe &) = delete;

    bool isReady() const;
    int pageCount() const;
    QSizeF pageSize(int page) const; // points
    // The page's text layer as stored (PdfTextLayer): logical order, one
    // line per separately placed piece of text.
    QString pageText(int page) const;
    // The page's text as the PDF module's extraction gives it (lines as its
    // layout heuristics group them).
    QString viewerText(int page) const;
    // Every page's stored text, pages joined by a line break.
    QString text() const;
    QString title() const;
    // The information dictionary's author and subject, as a viewer reads them.
    QString author() const;
    QString subject() const;
    // The file read directly: text runs with sizes and places, images, boxes.
    const PdfTextLayer &layer() const;
    // The page at `scale` pixels per point.
    QImage render(int page, double scale = 2.0) const;
    // Writes every page as <stem>-<n>.png into `directory`; the paths.
    QStringList savePages(const QString &directory, const QString &stem, double scale = 1.5) const;

    // How often `needle` occurs in the text (all pages).
    int count(const QString &needle) const;
    // Whether page n of N carries "n/N" (the footer's page number) on every page.
    bool everyPageNumbered() const;
    // Writes the pages as PNG files under $CORVANE_PDF_RENDER_DIR when it is
    // set (to look at them); nothing otherwise.
    void saveForReview(const QString &stem) const;

private:
    struct Data;
    Data *m_data;
};

} // namespace corvane::test
