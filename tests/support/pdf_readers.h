#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane::test {

// A PDF's text as the PDF readers of the system copy it out, page by page:
// poppler's pdftotext (poppler-utils) and pdfminer's pdf2txt
// (python3-pdfminer), both from Debian (scripts/deps.sh installs them). The
// two read differently: pdftotext lays the glyphs out by where they stand
// and puts right-to-left lines back in reading order itself; pdfminer takes
// them in the order the file draws them.
struct PdfReader
{
    QString name;
    QStringList (*pages)(const QByteArray &pdf);
};

// "pdftotext" and "pdfminer".
QList<PdfReader> pdfReaders();

// The pages as pdftotext gives them; fails the test when it cannot run.
QStringList pdftotextPages(const QByteArray &pdf);
// The pages as pdfminer gives them; fails the test when it cannot run.
QStringList pdfminerPages(const QByteArray &pdf);

// The text with the bidirectional marks readers add left out and every run
// of white space (line breaks included) made one blank, for comparing
// phrases.
QString plainText(const QString &text);

} // namespace corvane::test
