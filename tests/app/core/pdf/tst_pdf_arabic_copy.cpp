// Arabic set in our PDFs copies out as it was typed: the lam-alef ligatures
// (one glyph for two letters) included, as the PDF module reads it and, where
// installed, as pdftotext does; lines that mix Arabic with numbers, Latin
// and neutral characters read as typed in all four readers; the embedded
// fonts are named as the subsets they are.
#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_fonts.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"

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

// One line per text, each in its own paragraph direction.
QByteArray linesPdf(const QList<QPair<QString, Qt::LayoutDirection>> &lines)
{
    PdfDocument document(PdfPageSetup::a4(false), QStringLiteral("copy"));
    double y = 40;
    for (const auto &[text, direction] : lines) {
        PdfParagraphStyle style;
        style.family = PdfFonts::family(direction == Qt::RightToLeft ? PdfFonts::Face::sans : PdfFonts::Face::latin);
        style.fallbacks =
            PdfFonts::families(direction == Qt::RightToLeft ? PdfFonts::Face::latin : PdfFonts::Face::sans);
        style.size = 11;
        style.direction = direction;
        style.alignment = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        PdfTextBlock block(text, style);
        const double height = block.measure(document.painter().device(), 500);
        block.paint(document.painter(), QRectF(40, y, 500, height));
        y += height + 12;
    }
    return document.finish();
}

// `lines` under a first line across the whole width, as every document and
// sheet has (PDFium takes a page whose text covers little of its width for
// vertical writing and then joins every line into one), and `latinLines`
// lines of Latin after them, which make the page read left to right in the
// readers that take one direction for a whole page.
QByteArray mixedPage(const QList<QPair<QString, Qt::LayoutDirection>> &lines, int latinLines)
{
    QList<QPair<QString, Qt::LayoutDirection>> page{
        {QStringLiteral("هذه الصفحة تجمع سطورًا فيها العربية مع الأرقام والحروف اللاتينية والعلامات، كما "
                        "تطبعها المستندات والكروت"),
         Qt::RightToLeft}};
    page += lines;
    for (int i = 0; i < latinLines; ++i)
        page.append({QStringLiteral("Latin text that makes the page read left to right %1").arg(i), Qt::LeftToRight});
    return linesPdf(page);
}

QStringList textsOf(const QList<QPair<QString, Qt::LayoutDirection>> &lines)
{
    QStringList texts;
    for (const auto &line : lines)
        texts.append(line.first);
    return texts;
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

    // Lines as the documents and cards set them: numbers with separators,
    // amounts, phones, neutral characters between Arabic words and numbers,
    // marks, Latin with neutral characters, on pages that read mostly right
    // to left and mostly left to right (some readers take one direction for
    // a whole page).
    void mixedLinesCopyAsTypedInEveryReader_data()
    {
        QTest::addColumn<int>("latinLines");
        QTest::newRow("right-to-left page") << 0;
        QTest::newRow("left-to-right page") << 6;
    }
    void mixedLinesCopyAsTypedInEveryReader()
    {
        QFETCH(int, latinLines);
        const QList<QPair<QString, Qt::LayoutDirection>> lines = {
            {QStringLiteral("رقم الإيصال"), Qt::RightToLeft},
            {QStringLiteral("04379-64930"), Qt::LeftToRight},
            {QStringLiteral("900 YER"), Qt::LeftToRight},
            {QStringLiteral("+967 777 123 456"), Qt::LeftToRight},
            {QStringLiteral("نقدًا"), Qt::RightToLeft},
            {QStringLiteral("دفعات السداد المسجلة"), Qt::RightToLeft},
            {QStringLiteral("صنعاء - شارع حدة"), Qt::RightToLeft},
            {QStringLiteral("الباقي 400 ريال"), Qt::RightToLeft},
            {QStringLiteral("الدفعات المحوّلة"), Qt::RightToLeft},
            {QStringLiteral("باقة 5 GB"), Qt::RightToLeft},
            {QStringLiteral("500 ريال"), Qt::RightToLeft},
            {QStringLiteral("دفعة (نقدًا) أولى"), Qt::RightToLeft},
            {QStringLiteral("Wm8QxIl1|K2"), Qt::LeftToRight},
            {QStringLiteral("#0001"), Qt::LeftToRight},
            {QStringLiteral("تسوية 2026-03-08"), Qt::RightToLeft},
            {QStringLiteral("المبلغ 1,250,000 ريال"), Qt::RightToLeft},
        };
        const QByteArray pdf = mixedPage(lines, latinLines);
        const QStringList phrases = textsOf(lines);
        QStringList failures;
        for (const test::PdfReader &reader : test::pdfReaders()) {
            const QStringList missing = test::phrasesMissing(reader, pdf, phrases);
            if (!missing.isEmpty())
                failures.append(reader.name + QStringLiteral(": ") + missing.join(QStringLiteral(" | ")));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Arabic words beside numbers and Latin stay on their line, as typed,
    // in right-to-left paragraphs and in left-to-right ones: readers that
    // follow the glyphs as drawn break a line where the next glyph jumps
    // away, and a line broken there copies as two ("باقة 5" and "GB").
    void mixedLinesStayWholeInEveryReader_data()
    {
        QTest::addColumn<int>("latinLines");
        QTest::newRow("right-to-left page") << 0;
        QTest::newRow("left-to-right page") << 8;
    }
    void mixedLinesStayWholeInEveryReader()
    {
        QFETCH(int, latinLines);
        const QList<QPair<QString, Qt::LayoutDirection>> lines = {
            {QStringLiteral("باقة 5 GB"), Qt::RightToLeft},
            // After a line that ends in Latin.
            {QStringLiteral("500 ريال"), Qt::RightToLeft},
            {QStringLiteral("1,500 ريال"), Qt::RightToLeft},
            {QStringLiteral("30GB شهري"), Qt::RightToLeft},
            {QStringLiteral("العملة YER 1,250,000"), Qt::RightToLeft},
            {QStringLiteral("الباقي 400 ريال"), Qt::RightToLeft},
            {QStringLiteral("باقة 10 ميجا"), Qt::RightToLeft},
            {QStringLiteral("سعر 2,000 YER للشهر"), Qt::RightToLeft},
            {QStringLiteral("Total 1,500 ريال"), Qt::LeftToRight},
            {QStringLiteral("Card: باقة 5 GB"), Qt::LeftToRight},
            {QStringLiteral("Gold باقة 300 يوم"), Qt::LeftToRight},
            // Profile names whose Latin or number run ends at a slash, a
            // hyphen or a bracket.
            {QStringLiteral("باقة 10GB/شهر"), Qt::RightToLeft},
            {QStringLiteral("باقة 1-Day"), Qt::RightToLeft},
            {QStringLiteral("شهر/10GB"), Qt::RightToLeft},
            {QStringLiteral("VIP/شهري"), Qt::RightToLeft},
            {QStringLiteral("(VIP) باقة"), Qt::RightToLeft},
            {QStringLiteral("المشترك Ali (2)"), Qt::RightToLeft},
            {QStringLiteral("Ali (2)"), Qt::LeftToRight},
            {QStringLiteral("VIP، باقة 100GB/شهر"), Qt::RightToLeft},
            // A note under them, as on a receipt.
            {QStringLiteral("ملاحظة: تم الدفع نقدًا"), Qt::RightToLeft},
        };
        const QByteArray pdf = mixedPage(lines, latinLines);
        QStringList failures;
        for (const test::PdfReader &reader : test::pdfReaders()) {
            QStringList missing = test::phrasesOffTheirLine(reader, pdf, textsOf(lines));
            // PDFium copies the marks the line carries for it where it
            // reads them: never inside a value ("Ali (2\u202C)").
            if (reader.name == QStringLiteral("pdfium")) {
                for (const QString &marked : test::phrasesMarked(reader, pdf, textsOf(lines))) {
                    if (!missing.contains(marked))
                        missing.append(marked + QStringLiteral(" (marked)"));
                }
            }
            if (!missing.isEmpty())
                failures.append(reader.name + QStringLiteral(": ") + missing.join(QStringLiteral(" | ")) +
                                QLatin1Char('\n') + reader.pages(pdf).join(QLatin1Char('\f')));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Embedded fonts are subsets: each font's name carries the subset's tag.
    void fontsAreNamedAsSubsets()
    {
        const QByteArray pdf =
            linesPdf({{QStringLiteral("باقة 5 GB"), Qt::RightToLeft}, {QStringLiteral("Wm8Q|K2"), Qt::LeftToRight}});
        static const QRegularExpression name(QStringLiteral("/(?:BaseFont|FontName) /([^\\s/>]+)"));
        int fonts = 0;
        auto it = name.globalMatch(QString::fromLatin1(pdf));
        while (it.hasNext()) {
            const QString font = it.next().captured(1);
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")).match(font).hasMatch(), qPrintable(font));
            ++fonts;
        }
        QVERIFY(fonts >= 6);
    }
};

QTEST_MAIN(TestPdfArabicCopy)
#include "tst_pdf_arabic_copy.moc"
