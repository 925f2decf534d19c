// A document whose text was recorded is never handed out without it: when
// the file the PDF writer made is not what the text was recorded for, the
// finisher fails with an error the caller reports; a file with no text to
// write is given back as the writer made it.
#include "core/errors.h"
#include "core/pdf/pdf_file_finisher.h"
#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_text_recorder.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QtTest>

using namespace corvane;

namespace {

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
