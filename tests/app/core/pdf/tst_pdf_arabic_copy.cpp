// Arabic set in our PDFs copies out as it was typed: the lam-alef ligatures
// (one glyph for two letters) included, as the PDF module reads it and, where
// installed, as pdftotext does.
#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_fonts.h"
#include "support/pdf_probe.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;

namespace {

const QString kWords[] = {
    QStringLiteral("الأحدث"),  // lam + alef with hamza above
    QStringLiteral("لا"),      // lam + alef, alone
    QStringLiteral("السلام"),  // lam + alef joined on the right
    QStringLiteral("الإقفال"), // lam + alef with hamza below
    QStringLiteral("الآن"),    // lam + alef with madda
    QStringLiteral("فلأن"),    // lam + alef with hamza above, joined
    QStringLiteral("ملآن"),    // lam + alef with madda, joined
    QStringLiteral("للإدارة"), // lam + alef with hamza below, joined
    QStringLiteral("أُقفلت"),   // a qaf drawn as a body and its dots
};

QByteArray sentencePdf(PdfFonts::Face face, const QString &sentence)
{
    PdfDocument document(PdfPageSetup::a4(false), QStringLiteral("copy"));
    PdfParagraphStyle style;
    style.family = PdfFonts::family(face);
    style.fallbacks = PdfFonts::families(PdfFonts::Face::latin);
    style.size = 14;
    PdfTextBlock block(sentence, style);
    const QRectF rect(40, 40, 500, block.measure(document.painter().device(), 500));
    block.paint(document.painter(), rect);
    return document.finish();
}

QString withoutMarks(QString text)
{
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{2066}-\\x{2069}\\x{061C}]"));
    return text.remove(marks).simplified();
}

QString pdftotext(const QByteArray &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("copy.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file.fileName(), QStringLiteral("-")});
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestPdfArabicCopy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(PdfFonts::ensureRegistered()); }

    // The documents' Arabic face.
    void lamAlefCopiesAsTyped_data()
    {
        QTest::addColumn<QString>("word");
        for (const QString &word : kWords)
            QTest::addRow("%s", qPrintable(word)) << word;
    }
    void lamAlefCopiesAsTyped()
    {
        QFETCH(QString, word);
        // Between other words, as in a sentence, and with a Latin run beside it.
        const QString sentence = QStringLiteral("للتصحيح ") + word + QStringLiteral(" دورة 2026-12-15");
        const QByteArray pdf = sentencePdf(PdfFonts::Face::sans, sentence);
        test::PdfProbe probe(pdf);
        QVERIFY(probe.isReady());
        const QString viewer = withoutMarks(probe.viewerText(0));
        QVERIFY2(viewer.contains(QStringLiteral("للتصحيح ") + word + QLatin1Char(' ')), qPrintable(viewer));
        // The stored layer reads in the order it was typed too.
        const QString stored = withoutMarks(probe.pageText(0));
        QVERIFY2(stored.contains(word), qPrintable(stored));
        const QString poppler = withoutMarks(pdftotext(pdf));
        if (!poppler.isEmpty())
            QVERIFY2(poppler.contains(QStringLiteral("للتصحيح ") + word + QLatin1Char(' ')), qPrintable(poppler));
    }
};

QTEST_MAIN(TestPdfArabicCopy)
#include "tst_pdf_arabic_copy.moc"
