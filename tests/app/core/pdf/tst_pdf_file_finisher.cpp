// A document whose text was recorded is never handed out without it: when
// the file the PDF writer made is not what the text was recorded for, the
// finisher fails with an error the caller reports; a file with no text to
// write is given back as the writer made it. A document drawn on the
// writer's one page comes out as its pages, each with its own drawing and
// text only, in every reader; a file whose page breaks do not match fails.
#include "core/errors.h"
#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_file_finisher.h"
#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_text_recorder.h"
#include "support/pdf_readers.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;

namespace {

const QList<QColor> kPageColours{QColor(0xE0, 0x20, 0x20), QColor(0x20, 0xA0, 0x20), QColor(0x20, 0x40, 0xE0)};

// A page of text as the writer makes it, with no page of faces after it.
QByteArray writerPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        QFont font(PdfFonts::family(PdfFonts::Face::sans));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.drawText(QPointF(100, 100), QStringLiteral("رصيد 1,500"));
    }
    return bytes;
}

// The writer's one page with `breaks` page break marks drawn on it as a
// document draws them, a square before and after each.
QByteArray sheetPdf(int breaks)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        QPainter painter(&writer);
        for (int b = 0; b <= breaks; ++b) {
            if (b > 0) {
                painter.save();
                painter.resetTransform();
                painter.setClipRect(PdfFileFinisher::pageBreakMark(), Qt::ReplaceClip);
                painter.fillRect(PdfFileFinisher::pageBreakMark(), Qt::black);
                painter.restore();
            }
            painter.fillRect(QRectF(1000, 1000, 5000, 5000), kPageColours.value(b % 3));
        }
    }
    return bytes;
}

QString pageText(int page)
{
    return QStringLiteral("صفحة %1 Page-%1").arg(page + 1);
}

// Three pages, each with its own line of text and its own square of colour
// at a place of its own (the squares of the other pages stay blank there).
QByteArray threePages()
{
    PdfDocument document(PdfPageSetup::a4(false), QStringLiteral("ثلاث صفحات"));
    for (int page = 0; page < 3; ++page) {
        if (page > 0)
            document.newPage();
        QPainter &painter = document.painter();
        painter.fillRect(QRectF(60 + 150 * page, 300, 100, 100), kPageColours[page]);
        PdfParagraphStyle style;
        style.family = PdfFonts::family(PdfFonts::Face::sans);
        style.size = 14;
        style.wrap = false;
        PdfTextBlock text(pageText(page), style);
        const QRectF line(40, 80, 500, 30);
        text.measure(painter.device(), line.width());
        text.paint(painter, line);
    }
    return document.finish();
}

} // namespace

class TstPdfFileFinisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(PdfFonts::ensureRegistered()); }

    void fileWithoutWhatTheTextWasRecordedForFails_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("no page of faces") << writerPdf();
        QTest::newRow("no cross-reference table") << writerPdf().replace("startxref", "startXref");
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing here\n");
    }

    void fileWithoutWhatTheTextWasRecordedForFails()
    {
        QFETCH(QByteArray, pdf);
        QFont font(PdfFonts::family(PdfFonts::Face::sans));
        font.setPixelSize(40);
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.isValid());
        PdfTextRecorder text;
        const int face = text.face(raw);
        text.code(face, raw.glyphIndexesForString(QStringLiteral("ر")).value(0), QStringLiteral("ر"));

        QVERIFY_THROWS_EXCEPTION(StateError, PdfFileFinisher::finish(pdf, {QSizeF(595, 842), {}, {}, &text}));
    }

    void pagesDrawnOnOneSheetComeOutAsTheirPages()
    {
        const QByteArray pdf = threePages();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pages.pdf"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pdf);
        }
        QPdfDocument rendered;
        QCOMPARE(rendered.load(path), QPdfDocument::Error::None);
        QCOMPARE(rendered.pageCount(), 3);
        for (int page = 0; page < 3; ++page) {
            // 1 pixel a point: the middle of each page's square.
            const QImage image = rendered.render(page, QSize(595, 842));
            for (int square = 0; square < 3; ++square) {
                // The page is rendered on a clear background.
                QColor at = image.pixelColor(110 + 150 * square, 350);
                if (at.alpha() == 0)
                    at = Qt::white;
                const QColor expected = square == page ? kPageColours[page] : QColor(Qt::white);
                QVERIFY2(qAbs(at.red() - expected.red()) < 8 && qAbs(at.green() - expected.green()) < 8 &&
                             qAbs(at.blue() - expected.blue()) < 8,
                         qPrintable(QStringLiteral("page %1, square %2: %3").arg(page).arg(square).arg(at.name())));
            }
        }
        for (const test::PdfReader &reader : test::pdfReaders()) {
            const QStringList pages = reader.pages(pdf);
            QCOMPARE(pages.size(), 3);
            for (int page = 0; page < 3; ++page) {
                for (int other = 0; other < 3; ++other) {
                    QCOMPARE(test::plainText(pages[page]).contains(test::plainText(pageText(other))), other == page);
                }
            }
        }
    }

    void sheetWhosePageBreaksDoNotMatchFails_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("pages");
        QTest::newRow("a break missing") << sheetPdf(2) << 4;
        QTest::newRow("a break too many") << sheetPdf(2) << 2;
        QTest::newRow("no breaks") << writerPdf() << 2;
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing here\n") << 2;
    }

    void sheetWhosePageBreaksDoNotMatchFails()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, pages);
        QVERIFY_THROWS_EXCEPTION(StateError, PdfFileFinisher::finish(pdf, {QSizeF(595, 842), {}, {}, nullptr, pages}));
    }

    void sheetIsSplitAtItsBreaks()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("sheet.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PdfFileFinisher::finish(sheetPdf(2), {QSizeF(595, 842), {}, {}, nullptr, 3}));
        file.close();
        QPdfDocument split;
        QCOMPARE(split.load(file.fileName()), QPdfDocument::Error::None);
        QCOMPARE(split.pageCount(), 3);
        for (int page = 0; page < 3; ++page) {
            const QImage image = split.render(page, QSize(595, 842));
            QCOMPARE(image.pixelColor(20, 20).name(), kPageColours[page].name());
        }
    }

    void fileWithNoTextToWriteIsGivenBack()
    {
        const QByteArray pdf = QByteArray("%PDF-1.4\nnothing here\n");
        PdfTextRecorder text;
        QCOMPARE(PdfFileFinisher::finish(pdf, {QSizeF(595, 842), {}, {}, &text}), pdf);
        QCOMPARE(PdfFileFinisher::finish(pdf, {QSizeF(595, 842), {}, {}, nullptr}), pdf);
    }
};

QTEST_MAIN(TstPdfFileFinisher)
#include "tst_pdf_file_finisher.moc"
