#include "core/presentation/record_number.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/pdf/accounting_pdf_service.h"
#include "features/accounting/pdf/payment_receipt_pdf.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"
#include "support/test_support.h"

#include <QtTest>

#include <optional>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;
using corvane::test::PdfProbe;

namespace {

const Timestamp printedAt = at(QStringLiteral("2026-03-20T10:00:00Z"));

PaymentReceiptPdfInput receiptOf(const AccountingBooks &b, const SalesPointPayment &p,
                                 std::optional<SalesPointPaymentReversal> reversal = std::nullopt)
{
    SalesPointSettlement s = b.settlements[0];
    for (const SalesPointSettlement &candidate : b.settlements) {
        if (candidate.id == p.settlementId)
            s = candidate;
    }
    const SalesPoint point = b.points[p.salesPointId == "p1" ? 0 : p.salesPointId == "p2" ? 1 : 2];
    return {SalesPointLedgerCalculator::receiptBalanceAfterPayment(p, b.payments, b.paymentReversals, s), p, point,
            reversal, printedAt};
}

// Writes the file under $CORVANE_PDF_RENDER_DIR when it is set (to look at
// it with other readers); nothing otherwise.
void keepForReview(const QByteArray &bytes, const QString &stem)
{
    const QString directory = qEnvironmentVariable("CORVANE_PDF_RENDER_DIR");
    QFile file(directory + QLatin1Char('/') + stem + QStringLiteral(".pdf"));
    if (!directory.isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The first run on the page holding `fragment`.
std::optional<corvane::test::PdfTextRun> runWith(const PdfProbe &pdf, const QString &fragment)
{
    for (const corvane::test::PdfTextRun &run : pdf.layer().runs(0)) {
        if (run.text.contains(fragment))
            return run;
    }
    return std::nullopt;
}

// One A5 page with the signatures under the amount; type at its exact sizes;
// the document's properties where a viewer shows them; Arabic that copies out
// as base letters.
void checkReceiptPage(const PdfProbe &pdf, const QString &amount)
{
    QCOMPARE(pdf.pageCount(), 1);
    QVERIFY(qAbs(pdf.layer().mediaBox(0).width() - 419.5276) < 0.001);
    QVERIFY(qAbs(pdf.layer().mediaBox(0).height() - 595.2756) < 0.001);
    const auto amountRun = runWith(pdf, amount);
    const auto signature = runWith(pdf, QStringLiteral("التوقيع"));
    QVERIFY(amountRun && signature);
    QVERIFY(signature->baseline > amountRun->baseline);
    const QList<QPair<QString, double>> sizes = {
        {amount, 22},
        {QStringLiteral("التوقيع"), 7.5},
        {QStringLiteral("Corvane"), 6.5},
        {QStringLiteral("طريقة الدفع"), 8.5},
        {QStringLiteral("المبلغ المقبوض"), 10},
        {QStringLiteral("مستلم"), 7.2},
    };
    for (const auto &[fragment, size] : sizes) {
        const auto run = runWith(pdf, fragment);
        QVERIFY2(run, qPrintable(fragment));
        QVERIFY2(qAbs(run->size - size) < 0.006, qPrintable(fragment + QStringLiteral(" %1").arg(run->size)));
    }
    QCOMPARE(pdf.author(), QStringLiteral("Corvane"));
    QCOMPARE(pdf.subject(), QStringLiteral("Accounting"));
    for (const QChar ch : pdf.text())
        QVERIFY2(ch.unicode() < 0xFB00 && ch != QLatin1Char('\t'), qPrintable(QString::number(ch.unicode(), 16)));
    for (const corvane::test::PdfTextRun &run : pdf.layer().runs(0))
        QVERIFY2(run.font.startsWith("NotoSans"), run.font.constData());
}

} // namespace

class TestPaymentReceiptPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The second payment of the first settlement, reversed later: the
    // receipt keeps the state right after it and tells of the reversal.
    void reversedPaymentReceipt()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const PaymentReceiptPdfInput in = receiptOf(b, b.payments[1], b.paymentReversals[0]);
        const QByteArray bytes = PaymentReceiptPdf::build(in);
        keepForReview(bytes, QStringLiteral("receipt-reversed"));
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        pdf.saveForReview("receipt-reversed");
        QCOMPARE(pdf.title(), QStringLiteral("إيصال قبض - متجر النور"));
        QVERIFY(pdf.everyPageNumbered());
        checkReceiptPage(pdf, QStringLiteral("500 YER"));
        const QString text = pdf.text();
        // Received 500 at close + 1000 + this 500 = 2000 of 5400.
        QCOMPARE(in.balanceAfterPayment.received, yer(2000));
        for (const QString &figure :
             {QStringLiteral("500 YER"), QStringLiteral("2,000 YER"), QStringLiteral("3,400 YER"),
              QStringLiteral("5,400 YER"), QStringLiteral("2026-03-01 - 2026-03-08"),
              recordNumberText(QStringLiteral("pay-2")), recordNumberText(QStringLiteral("set-p1-1"))})
            QVERIFY2(text.contains(figure), qPrintable(figure));
        // Arabic reads back in logical order.
        for (const QString &label :
             {QStringLiteral("إيصال قبض"), QStringLiteral("تم عكس هذا السداد"),
              QStringLiteral("حالة التسوية بعد السداد"), QStringLiteral("تحويل بنكي"), QStringLiteral("سداد جزئي"),
              QStringLiteral("دفعة مكررة"), QStringLiteral("المستلم / التوقيع")})
            QVERIFY2(text.contains(label), qPrintable(label));
        QVERIFY(!text.contains(QStringLiteral("ملاحظة\n")));
    }

    // Every receipt is one A5 page with the signatures under the amount:
    // reversed or not, with no note, a one-line note or a five-line one, for
    // a point with a phone and a location. Read back page by page by the
    // system's readers and from the file's own text layer.
    void oneA5PageWithTheSignatures_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QString>("note");
        const QString five = QStringLiteral("دفعة أولى نقدًا\nسلمها مندوب النقطة في المكتب\nالباقي يسدد نهاية "
                                            "الأسبوع\nتم التحقق من المبلغ مرتين\nالحوالة محفوظة لدى المحاسب");
        for (const bool reversed : {false, true}) {
            const char *state = reversed ? "reversed" : "standing";
            QTest::addRow("%s, no note", state) << reversed << QString();
            QTest::addRow("%s, one line", state) << reversed << QStringLiteral("دفعة أولى نقدًا");
            QTest::addRow("%s, five lines", state) << reversed << five;
        }
    }
    void oneA5PageWithTheSignatures()
    {
        QFETCH(bool, reversed);
        QFETCH(QString, note);
        AccountingBooks b = AccountingBooks::sample();
        // The worked scenario: 500 paid in cash, reversed later.
        SalesPointPayment p = b.payments[1];
        p.method = SalesPointPaymentMethod::cash;
        p.note = note;
        PaymentReceiptPdfInput in = receiptOf(b, p, reversed ? std::optional(b.paymentReversals[0]) : std::nullopt);
        in.point.location = QStringLiteral("صنعاء - شارع حدة - بجوار جامع النور - الدور الثاني");
        QVERIFY(!in.point.phone.trimmed().isEmpty());
        const QByteArray bytes = PaymentReceiptPdf::build(in);
        keepForReview(bytes, QStringLiteral("receipt-%1-%2").arg(reversed).arg(note.count(QLatin1Char('\n'))));
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        QCOMPARE(pdf.pageCount(), 1);
        const auto amount = runWith(pdf, QStringLiteral("500 YER"));
        const auto signature = runWith(pdf, QStringLiteral("التوقيع"));
        QVERIFY(amount && signature);
        QVERIFY(signature->baseline > amount->baseline);
        // Within the page, above the footer.
        QVERIFY2(signature->baseline < 595.28 - 26 - 12, qPrintable(QString::number(signature->baseline)));
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QStringList pages = reader.pages(bytes);
            QVERIFY2(pages.size() == 1, qPrintable(reader.name + QStringLiteral(": %1 pages").arg(pages.size())));
            const QString text = corvane::test::plainText(pages.first());
            for (const QString &phrase : {QStringLiteral("المستلم"), QStringLiteral("المحاسب"),
                                          QStringLiteral("التوقيع"), QStringLiteral("500 YER"), QStringLiteral("نقدًا")})
                QVERIFY2(text.contains(phrase), qPrintable(reader.name + QStringLiteral(": ") + phrase));
            QCOMPARE(text.contains(QStringLiteral("تم عكس هذا السداد لاحقًا")), reversed);
            for (const QString &line : note.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                QVERIFY2(text.contains(line), qPrintable(reader.name + QStringLiteral(": ") + line));
        }
    }

    // A note longer than what the page leaves loses nothing: it goes on over
    // further pages, the signatures after it, every page numbered.
    void longNotesGoOnOverFurtherPages_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("lines");
        QTest::newRow("reversed, six lines") << true << 6;
        QTest::newRow("reversed, twelve lines") << true << 12;
        QTest::newRow("reversed, longer than a page") << true << 90;
        QTest::newRow("standing, longer than a page") << false << 90;
    }
    void longNotesGoOnOverFurtherPages()
    {
        QFETCH(bool, reversed);
        QFETCH(int, lines);
        AccountingBooks b = AccountingBooks::sample();
        SalesPointPayment p = b.payments[1];
        QStringList note;
        for (int i = 1; i <= lines; ++i)
            note.append(QStringLiteral("سطر الملاحظة رقم %1 من الدفعة").arg(i));
        p.note = note.join(QLatin1Char('\n'));
        const QByteArray bytes =
            PaymentReceiptPdf::build(receiptOf(b, p, reversed ? std::optional(b.paymentReversals[0]) : std::nullopt));
        keepForReview(bytes, QStringLiteral("receipt-note-%1-%2").arg(reversed).arg(lines));
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        QVERIFY(pdf.everyPageNumbered());
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QStringList pages = reader.pages(bytes);
            const QString text = corvane::test::plainText(pages.join(QLatin1Char(' ')));
            QStringList missing;
            for (const QString &line : std::as_const(note)) {
                if (text.count(line) != 1)
                    missing.append(line);
            }
            QVERIFY2(missing.isEmpty(),
                     qPrintable(reader.name + QStringLiteral(": ") + missing.join(QStringLiteral(" | "))));
            // The signatures close the receipt, after the note's last line.
            const QString last = corvane::test::plainText(pages.last());
            QVERIFY2(last.contains(QStringLiteral("التوقيع")), qPrintable(reader.name));
            QVERIFY2(text.lastIndexOf(QStringLiteral("التوقيع")) > text.indexOf(note.last()) ||
                         reader.name == QStringLiteral("pdftotext") || reader.name == QStringLiteral("pdfium"),
                     qPrintable(reader.name));
        }
        if (lines > 6)
            QVERIFY(pdf.pageCount() > 1);
    }

    // The signatures never stand alone on a page: the note's last lines go
    // with them. A note longer than what is left under the rows begins
    // there rather than push the rows to the next page. Read back page by
    // page in the four readers.
    void signaturesKeepTheLastLinesAndRowsKeepTheirPage_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QStringList>("note"); // its lines
        QTest::addColumn<bool>("paragraph");   // one paragraph, not lines
        QStringList lines;
        for (int i = 1; i <= 70; ++i)
            lines.append(QStringLiteral("سطر الملاحظة رقم %1 من الدفعة").arg(i));
        QStringList sentences;
        for (int i = 1; i <= 60; ++i)
            sentences.append(QStringLiteral("هذه الجملة رقم %1 من ملاحظة الدفعة.").arg(i));
        QTest::newRow("reversed, 70 lines") << true << lines << false;
        QTest::newRow("standing, 70 lines") << false << lines << false;
        QTest::newRow("reversed, 60 sentences") << true << sentences << true;
        QTest::newRow("standing, 60 sentences") << false << sentences << true;
        QTest::newRow("reversed, 24 lines") << true << lines.mid(0, 24) << false;
    }
    void signaturesKeepTheLastLinesAndRowsKeepTheirPage()
    {
        QFETCH(bool, reversed);
        QFETCH(QStringList, note);
        QFETCH(bool, paragraph);
        AccountingBooks b = AccountingBooks::sample();
        SalesPointPayment p = b.payments[1];
        p.note = note.join(paragraph ? QLatin1Char(' ') : QLatin1Char('\n'));
        const QByteArray bytes =
            PaymentReceiptPdf::build(receiptOf(b, p, reversed ? std::optional(b.paymentReversals[0]) : std::nullopt));
        keepForReview(bytes, QStringLiteral("receipt-keep-%1-%2-%3").arg(reversed).arg(note.size()).arg(paragraph));
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QStringList pages = reader.pages(bytes);
            QVERIFY2(pages.size() > 1, qPrintable(reader.name));
            const QString first = corvane::test::plainText(pages.first());
            const QString last = corvane::test::plainText(pages.last());
            // The rows and the note's beginning on the first page.
            for (const QString &phrase : {QStringLiteral("الحالة بعد هذا السداد"), note.first()})
                QVERIFY2(first.contains(phrase), qPrintable(reader.name + QStringLiteral(": ") + phrase));
            // The signatures on the last page, with the note's end.
            for (const QString &phrase : {QStringLiteral("المستلم / التوقيع"), note.last()})
                QVERIFY2(last.contains(phrase), qPrintable(reader.name + QStringLiteral(": ") + phrase));
        }
    }

    // Every page after the first carries one line saying whose receipt it
    // is: the receipt's number and amount, and the point; the first page has
    // the full header instead. Read back page by page in the four readers.
    void laterPagesSayWhoseReceiptTheyAre_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("lines");
        QTest::newRow("reversed, a note just over the page") << true << 24;
        QTest::newRow("standing, a note over three pages") << false << 90;
    }
    void laterPagesSayWhoseReceiptTheyAre()
    {
        QFETCH(bool, reversed);
        QFETCH(int, lines);
        AccountingBooks b = AccountingBooks::sample();
        SalesPointPayment p = b.payments[1];
        QStringList note;
        for (int i = 1; i <= lines; ++i)
            note.append(QStringLiteral("سطر الملاحظة رقم %1 من الدفعة").arg(i));
        p.note = note.join(QLatin1Char('\n'));
        const PaymentReceiptPdfInput in =
            receiptOf(b, p, reversed ? std::optional(b.paymentReversals[0]) : std::nullopt);
        const QByteArray bytes = PaymentReceiptPdf::build(in);
        keepForReview(bytes, QStringLiteral("receipt-continued-%1-%2").arg(reversed).arg(lines));
        const QString heading = QStringLiteral("إيصال قبض - رقم ") + recordNumberText(p.id) + QStringLiteral(" - ") +
                                accountingMoneyText(p.amount);
        PdfProbe pdf(bytes);
        QVERIFY(pdf.pageCount() > 1);
        QVERIFY(pdf.everyPageNumbered());
        // The amount keeps its currency on the heading's line (its letters
        // are drawn from a face of their own), and mutool, which joins the
        // point's name standing on the same row, reads a blank before it.
        QStringList failures;
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QString row =
                reader.name == QStringLiteral("mutool") ? heading + QLatin1Char(' ') + in.point.name : heading;
            const QStringList pages = reader.pages(bytes);
            QCOMPARE(pages.size(), pdf.pageCount());
            for (int page = 0; page < pages.size(); ++page) {
                bool onItsLine = false;
                for (const QString &line : pages[page].split(QRegularExpression(QStringLiteral("[\\r\\n\\f]+"))))
                    onItsLine = onItsLine || corvane::test::plainText(line).contains(row);
                const QString where = reader.name + QStringLiteral(", page %1: ").arg(page + 1);
                if (onItsLine != (page > 0))
                    failures.append(where + corvane::test::plainText(pages[page]).left(200));
                if (!corvane::test::plainText(pages[page]).contains(in.point.name))
                    failures.append(where + QStringLiteral("no point"));
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        // Above everything else on its page, under the page's top margin.
        for (int page = 1; page < pdf.pageCount(); ++page) {
            const QList<corvane::test::PdfTextRun> &runs = pdf.layer().runs(page);
            const auto top = std::min_element(runs.cbegin(), runs.cend(),
                                              [](const auto &a, const auto &b) { return a.baseline < b.baseline; });
            QVERIFY(top != runs.cend());
            QVERIFY2(corvane::test::plainText(top->text).contains(QStringLiteral("إيصال قبض")) ||
                         corvane::test::plainText(top->text) == in.point.name,
                     qPrintable(top->text));
            QVERIFY(top->baseline > 26 && top->baseline < 26 + 14);
        }
    }

    // A line set in several faces by turns (Arabic, Latin, brackets) copies
    // once in every reader, as does the heading of every later page: no
    // reader gives a line's text again for each of its pieces.
    void mixedLinesCopyOnce_data()
    {
        QTest::addColumn<int>("lines"); // of the note
        QTest::newRow("one page") << 0;
        QTest::newRow("continued") << 60;
    }
    void mixedLinesCopyOnce()
    {
        QFETCH(int, lines);
        AccountingBooks b = AccountingBooks::sample();
        SalesPointPayment p = b.payments[1];
        const QStringList mixed = {QStringLiteral("مندوب: Ali (2)"), QStringLiteral("باقة 1-Day"),
                                   QStringLiteral("(200) ريال")};
        QStringList note = mixed;
        for (int i = 1; i <= lines; ++i)
            note.append(QStringLiteral("سطر الملاحظة رقم %1 من الدفعة").arg(i));
        p.note = note.join(QLatin1Char('\n'));
        const PaymentReceiptPdfInput in = receiptOf(b, p);
        const QByteArray bytes = PaymentReceiptPdf::build(in);
        keepForReview(bytes, QStringLiteral("receipt-mixed-%1").arg(lines));
        const QString heading = QStringLiteral("إيصال قبض - رقم ") + recordNumberText(p.id);
        QStringList failures;
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QStringList pages = reader.pages(bytes);
            for (qsizetype page = 0; page < pages.size(); ++page) {
                const QString text = corvane::test::plainText(pages[page]);
                const QString where = reader.name + QStringLiteral(", page %1: ").arg(page + 1);
                for (const QString &line : mixed) {
                    // mutool breaks the bracketed number away from its word
                    // (a fault of its own): it must not give it twice.
                    const bool broken = reader.name == QStringLiteral("mutool") && line.startsWith(QLatin1Char('('));
                    if (text.count(line) > (page == 0 ? 1 : 0) || (page == 0 && !broken && text.count(line) == 0))
                        failures.append(where + line + QStringLiteral(" %1 times").arg(text.count(line)));
                }
                if (text.count(heading) != (page == 0 ? 0 : 1))
                    failures.append(where + QStringLiteral("heading %1 times").arg(text.count(heading)));
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // The note's line breaks copy as line breaks, not as line separators.
    void noteLineBreaksCopyAsLineBreaks()
    {
        AccountingBooks b = AccountingBooks::sample();
        SalesPointPayment p = b.payments[1];
        const QStringList lines = {QStringLiteral("دفعة أولى نقدًا"), QStringLiteral("سلمها مندوب النقطة"),
                                   QStringLiteral("Ref 77-AB"), QStringLiteral("الباقي 400 ريال")};
        p.note = lines.join(QLatin1Char('\n'));
        const QByteArray bytes = PaymentReceiptPdf::build(receiptOf(b, p));
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QString text = reader.pages(bytes).join(QLatin1Char('\f'));
            QVERIFY2(!text.contains(QChar::LineSeparator) && !text.contains(QChar::ParagraphSeparator),
                     qPrintable(reader.name));
            const QStringList missing = corvane::test::phrasesOffTheirLine(reader, bytes, lines);
            QVERIFY2(missing.isEmpty(), qPrintable(reader.name + QStringLiteral(": ") + missing.join(" | ")));
            // Each on a line of its own.
            for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n\f]+")))) {
                const QString plain = corvane::test::plainText(line);
                QVERIFY2(std::count_if(lines.cbegin(), lines.cend(),
                                       [&](const QString &l) { return plain.contains(l); }) <= 1,
                         qPrintable(reader.name + QStringLiteral(": ") + plain));
            }
        }
    }

    void paymentThatSettlesTheRest()
    {
        const AccountingBooks b = AccountingBooks::sample();
        // The Omani settlement's only payment covers it whole.
        PaymentReceiptPdfInput in = receiptOf(b, b.payments[4]);
        in.payment.note = QStringLiteral("  سلمت باليد  ");
        QCOMPARE(in.balanceAfterPayment.status, SalesPointSettlementStatus::paid);
        PdfProbe pdf(PaymentReceiptPdf::build(in));
        pdf.saveForReview("receipt-paid");
        QVERIFY(pdf.everyPageNumbered());
        checkReceiptPage(pdf, QStringLiteral("2.70 OMR"));
        const auto noteTitle = runWith(pdf, QStringLiteral("ملاحظة"));
        QVERIFY(noteTitle);
        QVERIFY(qAbs(noteTitle->size - 11.5) < 0.006);
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("مسدد")));
        QVERIFY(text.contains(QStringLiteral("0.00 OMR")));
        QVERIFY(text.contains(QStringLiteral("2.70 OMR")));
        QVERIFY(!text.contains(QStringLiteral("تم عكس هذا السداد")));
        QVERIFY(text.contains(QStringLiteral("سلمت باليد")));
        QVERIFY(text.contains(QStringLiteral("أخرى")));
    }

    // The screens build off the GUI thread through the service.
    void serviceBuildsOnAWorker()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const QByteArray bytes =
            corvane::test::run(AccountingPdfService::buildPaymentReceipt(receiptOf(b, b.payments[0])));
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        QVERIFY(pdf.text().contains(QStringLiteral("1,000 YER")));
        QCOMPARE(AccountingPdfService::paymentReceiptFileName(b.points[0], b.payments[0]),
                 QStringLiteral("CV_Receipt_متجر_النور_") + recordNumberText(QStringLiteral("pay-1")) +
                     QStringLiteral(".pdf"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("pointName");
        QTest::addColumn<QString>("paymentId");
        QTest::addColumn<QString>("fileName");
        // The payment's short number stands for its 36-character id.
        const QString id = QStringLiteral("9ba9ca86-5f0c-4c1e-9a57-2d64b8e0f3a1");
        QTest::newRow("plain") << "Shop 1" << id << "CV_Receipt_Shop_1_" + recordNumberText(id) + ".pdf";
        QTest::newRow("path characters in the name")
            << "../Shop/x" << id << "CV_Receipt_Shop_x_" + recordNumberText(id) + ".pdf";
        QTest::newRow("arabic name") << "متجر النور"
                                     << "p"
                                     << "CV_Receipt_متجر_النور_" + recordNumberText(QStringLiteral("p")) + ".pdf";
    }
    void fileNames()
    {
        QFETCH(QString, pointName);
        QFETCH(QString, paymentId);
        QFETCH(QString, fileName);
        const AccountingBooks b = AccountingBooks::sample();
        SalesPoint point = b.points[0];
        point.name = pointName;
        SalesPointPayment payment = b.payments[0];
        payment.id = paymentId;
        QCOMPARE(PaymentReceiptPdf::fileName(point, payment), fileName);
    }
};

QTEST_MAIN(TestPaymentReceiptPdf)
#include "tst_payment_receipt_pdf.moc"
