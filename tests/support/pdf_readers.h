#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane::test {

// A PDF's text as the PDF readers operators use copy it out, page by page:
// poppler's pdftotext (poppler-utils), pdfminer's pdf2txt (python3-pdfminer)
// and MuPDF's mutool (mupdf-tools), all from Debian (scripts/deps.sh installs
// them), and PDFium through Qt's QPdfDocument (the engine of the usual
// browsers' viewers). They read differently: pdftotext and PDFium lay the
// glyphs out by where they stand and put right-to-left lines back in
// reading order by rules of their own, both taking a marked span's actual
// text in place of its glyphs; pdfminer takes the glyphs in the order the
// file draws them; mutool follows the glyphs as drawn and breaks lines where
// they jump.
struct PdfReader
{
    QString name;
    QStringList (*pages)(const QByteArray &pdf);
};

// "pdftotext", "pdfminer", "mutool" and "pdfium".
QList<PdfReader> pdfReaders();

// The pages as pdftotext gives them; fails the test when it cannot run.
QStringList pdftotextPages(const QByteArray &pdf);
// The pages as pdfminer gives them; fails the test when it cannot run.
QStringList pdfminerPages(const QByteArray &pdf);
// The pages as mutool gives them; fails the test when it cannot run.
QStringList mutoolPages(const QByteArray &pdf);
// The pages as PDFium (QPdfDocument) gives them; fails the test when the
// file does not open.
QStringList pdfiumPages(const QByteArray &pdf);
// The words of each page as pdftotext's word boxes (-bbox) give them, in
// their order there, joined by blanks: what viewers built on poppler search
// and select. A marked span's actual text is one word there.
QStringList pdftotextWordPages(const QByteArray &pdf);

// Every phrase of `phrases` that `reader` does not give back as typed
// (compared as plainText) somewhere in `pdf`.
QStringList phrasesMissing(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases);

// Every phrase of `phrases` that `reader` does not give back as typed on
// one line (compared as plainText line by line): a phrase broken over two
// lines counts as missing.
QStringList phrasesOffTheirLine(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases);

// Every phrase of `phrases` that `reader` does not give back character for
// character, bidirectional marks included (blanks and line breaks made one
// blank): a mark inside a phrase counts as missing.
QStringList phrasesMarked(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases);

// The text with the bidirectional marks readers add left out and every run
// of white space (line breaks included) made one blank, for comparing
// phrases.
QString plainText(const QString &text);

} // namespace corvane::test
