#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

namespace corvane::test {

// One text object (BT..ET) as the file holds it: its characters through the
// fonts' ToUnicode maps (as a viewer copies them, not normalised), the size
// its glyphs are set at and where they stand, in points from the page's
// top-left corner (the transforms in force applied).
struct PdfTextRun
{
    QString text;
    QByteArray font;     // the base font's name ("NotoSansMono-Regular")
    double size = 0;     // the font size on the page, points
    double baseline = 0; // y of the baseline
    double left = 1e9;   // from the first glyph's origin
    double right = -1e9; // to the last glyph's advance (the font's widths)
};

// An image stored in the file.
struct PdfStoredImage
{
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    bool stencil = false; // an image mask, painted in the current colour
    QByteArray filter;    // "/FlateDecode", "/DCTDecode", ...
};

// The text layer of a PDF written by the application, read from the file
// itself: each page's content streams, every text object in stream order
// with its glyphs mapped to characters through the font's ToUnicode map.
// This shows the order in which the text is stored (logical order for
// Arabic), which a viewer's extraction does not: viewers regroup characters
// into lines by their own layout heuristics.
class PdfTextLayer
{
public:
    explicit PdfTextLayer(const QByteArray &pdf);

    int pageCount() const { return int(m_pages.size()); }
    // The page's text: text objects that continue one another on a baseline
    // are joined, every other one starts a new line.
    QString pageText(int page) const { return m_pages.value(page); }
    const QList<PdfTextRun> &runs(int page) const { return m_runs[page]; }
    // The page's /MediaBox size.
    QSizeF mediaBox(int page) const { return m_boxes.value(page); }
    // Every image XObject of the file.
    const QList<PdfStoredImage> &images() const { return m_images; }
    // A key of the information dictionary ("/Author"), decoded; "" if absent.
    QString info(const QByteArray &key) const { return m_info.value(key); }

private:
    QList<QString> m_pages;
    QList<QList<PdfTextRun>> m_runs;
    QList<QSizeF> m_boxes;
    QList<PdfStoredImage> m_images;
    QHash<QByteArray, QString> m_info;
};

} // namespace corvane::test
