#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane::test {

// The text layer of a PDF written by the application, read from the file
// itself: each page's content stream, every text object (BT..ET) in stream
// order with its glyphs mapped to characters through the font's ToUnicode
// map, normalised (NFKC, so presentation forms read as letters). This shows
// the order in which the text is stored (logical order for Arabic), which a
// viewer's extraction does not: viewers regroup characters into lines by
// their own layout heuristics.
class PdfTextLayer
{
public:
    explicit PdfTextLayer(const QByteArray &pdf);

    int pageCount() const { return int(m_pages.size()); }
    // The page's text: text objects that continue one another on a baseline
    // are joined, every other one starts a new line.
    QString pageText(int page) const { return m_pages.value(page); }

private:
    QList<QString> m_pages;
};

} // namespace corvane::test
