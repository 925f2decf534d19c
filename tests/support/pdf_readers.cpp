/*
 * Hands a PDF to several independent readers and compares the text they give back with expected
 * phrases. The command line readers share one path: `tool` finds the program, `run` writes the PDF
 * to a temporary directory, starts the process and splits its output into pages, while PDFium is
 * called in-process. A reader that cannot run marks the test failed and returns an empty list, so
 * the phrase checks after it report their non-blank phrases as missing too. Those checks differ in
 * how they normalise the text and whether a phrase may cross a line.
 */
#include "support/pdf_readers.h"

#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace corvane::test {

namespace {

// The PDF written into `dir` for a reader; "" (and the test failed) when it
// could not be written.
QString written(const QTemporaryDir &dir, const QByteArray &pdf)
{
    // The path is good only as long as the caller keeps `dir`, whose destructor deletes the file.
    // QFile closes and flushes on return, before a reader opens it.
    QFile file(dir.filePath(QStringLiteral("read.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        // qFail records the failure and returns, so each caller has to check for the empty result
        // and stop by itself.
        QTest::qFail("could not write the PDF for a reader", __FILE__, __LINE__);
        return {};
    }
    return file.fileName();
}

QStringList run(const QString &program, const QStringList &arguments, const QByteArray &pdf,
                const QStringList &after = {})
{
    // Must live until the process has finished, since the program reads the PDF from it.
    QTemporaryDir dir;
    const QString path = written(dir, pdf);
    if (path.isEmpty())
        return {};
    QProcess process;
    // `after` holds the arguments that have to follow the input path, such as pdftotext's output
    // name.
    process.start(program, QStringList(arguments) << path << after);
    // A failed start, a run over 60 seconds, a crash and a non-zero exit code are handled alike,
    // with the program's standard error in the message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray message = program.toUtf8() + " failed: " + process.readAllStandardError();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        return {};
    }
    // "A\fB\f" splits into "A", "B" and "", and the last is dropped. Only one piece goes, so a
    // blank last page still counts: "A\f\f" gives "A" and "". Empty output stays one empty page.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    // They end the last page with a form feed.
    if (pages.size() > 1 && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString tool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        QTest::qFail(qPrintable(name + QStringLiteral(" is not installed (scripts/deps.sh installs it)")), __FILE__,
                     __LINE__);
    return path;
}

} // namespace

QStringList pdftotextPages(const QByteArray &pdf)
{
    const QString program = tool(QStringLiteral("pdftotext"));
    if (program.isEmpty())
        return {};
    // "-" writes the text to the standard output.
    return run(program, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-q")}, pdf,
               {QStringLiteral("-")});
}

QStringList pdfminerPages(const QByteArray &pdf)
{
    // Debian's pdfminer belongs to the system's Python.
    const QString program = tool(QStringLiteral("pdf2txt"));
    if (program.isEmpty())
        return {};
    // The script is passed to the interpreter as its first argument, by the full path `tool`
    // found. The system's interpreter is preferred because another python3 earlier in the search
    // path may lack the pdfminer module.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    return run(python, {program}, pdf);
}

QStringList mutoolPages(const QByteArray &pdf)
{
    const QString program = tool(QStringLiteral("mutool"));
    if (program.isEmpty())
        return {};
    // "-o -" writes the text to the standard output, a form feed after each page.
    return run(program,
               {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("txt"),
                QStringLiteral("-o"), QStringLiteral("-")},
               pdf);
}

QStringList pdfiumPages(const QByteArray &pdf)
{
    // Declared before the document, so the file is still there until the document has been
    // destroyed.
    QTemporaryDir dir;
    const QString path = written(dir, pdf);
    if (path.isEmpty())
        return {};
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) {
        QTest::qFail("PDFium did not open the PDF", __FILE__, __LINE__);
        return {};
    }
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages.append(document.getAllText(page).text());
    return pages;
}

QStringList pdftotextWordPages(const QByteArray &pdf)
{
    const QString program = tool(QStringLiteral("pdftotext"));
    if (program.isEmpty())
        return {};
    const QStringList out =
        run(program, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-q"), QStringLiteral("-bbox")},
            pdf, {QStringLiteral("-")});
    // The shortest match is wanted and the dot has to cross line breaks, since a page element
    // spans many lines; a greedy match would run from the first page to the end of the last.
    static const QRegularExpression page(QStringLiteral("<page[^>]*>(.*?)</page>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression word(QStringLiteral("<word[^>]*>(.*?)</word>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QStringList pages;
    // `run` split the output at form feeds, which mean nothing in this markup; joining the parts
    // undoes that, and the page elements decide the pages.
    auto p = page.globalMatch(out.join(QString()));
    while (p.hasNext()) {
        QStringList words;
        auto w = word.globalMatch(p.next().captured(1));
        while (w.hasNext()) {
            QString text = w.next().captured(1);
            // The ampersand comes last, or text would be decoded twice: "&amp;lt;" must become
            // "&lt;" and not "<".
            text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
                .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            words.append(text);
        }
        pages.append(words.join(QLatin1Char(' ')));
    }
    return pages;
}

QList<PdfReader> pdfReaders()
{
    return {{QStringLiteral("pdftotext"), &pdftotextPages},
            {QStringLiteral("pdfminer"), &pdfminerPages},
            {QStringLiteral("mutool"), &mutoolPages},
            {QStringLiteral("pdfium"), &pdfiumPages}};
}

QStringList phrasesMissing(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases)
{
    // Pages and lines are joined by blanks, so a phrase may run over a line or page break and
    // still be found.
    const QString text = plainText(reader.pages(pdf).join(QLatin1Char(' ')));
    QStringList missing;
    for (const QString &phrase : phrases) {
        if (!text.contains(plainText(phrase)))
            missing.append(phrase);
    }
    return missing;
}

QStringList phrasesOffTheirLine(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases)
{
    QStringList lines;
    for (const QString &page : reader.pages(pdf)) {
        // Each line is normalised by itself; doing so for the whole page would turn its line
        // breaks into blanks and hide a broken phrase.
        for (const QString &line : page.split(QLatin1Char('\n')))
            lines.append(plainText(line));
    }
    QStringList missing;
    for (const QString &phrase : phrases) {
        const QString wanted = plainText(phrase);
        if (std::none_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(wanted); }))
            missing.append(phrase);
    }
    return missing;
}

QStringList phrasesMarked(const PdfReader &reader, const QByteArray &pdf, const QStringList &phrases)
{
    // Uses `simplified` alone and not plainText, which would remove the very marks this check is
    // about.
    const QString text = reader.pages(pdf).join(QLatin1Char(' ')).simplified();
    QStringList missing;
    for (const QString &phrase : phrases) {
        if (!text.contains(phrase.simplified()))
            missing.append(phrase);
    }
    return missing;
}

QString plainText(const QString &text)
{
    // The left-to-right and right-to-left marks, then the embeddings and overrides, then the
    // isolates. They are removed before the white space is collapsed, so blanks on both sides of a
    // mark end up as one.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return QString(text).remove(marks).simplified();
}

} // namespace corvane::test
