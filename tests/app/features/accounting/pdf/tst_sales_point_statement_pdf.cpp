/*
 * Builds point-of-sale account statements as PDF bytes from in-memory ledger books, then reads the
 * text back out and compares it with figures, labels and ordering worked out from the same books.
 * Most tests follow one path: sample books, optionally altered, go through statementOf, which
 * summarises one point, then through the PDF builder and into a probe that extracts text, page
 * count and page size. The overlap test builds its own settlements and also runs the bytes through
 * several PDF readers, since readers may join or split text differently. A few tests call the
 * builder's static helpers without making a PDF. No test keeps state for another, so they can run
 * in any order.
 */
#include "core/presentation/record_number.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/pdf/sales_point_statement_pdf.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;
using corvane::test::PdfProbe;

namespace {

// A fixed print time keeps the generated statement independent of the clock. The reversal test
// also uses it as the time handed to reversalOf.
const Timestamp printedAt = at(QStringLiteral("2026-03-20T10:00:00Z"));

// The summary covers only the chosen point, while the settlement, payment and reversal lists are
// those of the whole books. Change the books before calling this: the summary is computed here, so
// a later edit would leave it out of step with the lists. pointIndex must be a valid index into
// b.points.
SalesPointStatementPdfInput statementOf(const AccountingBooks &b, int pointIndex)
{
    const SalesPoint &point = b.points[pointIndex];
    return {SalesPointLedgerCalculator::pointSummary(point, b.payments, b.paymentReversals, b.settlementReversals,
                                                     b.settlements),
            b.settlements,
            b.payments,
            b.settlementReversals,
            b.paymentReversals,
            printedAt};
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies rows to the slot of
// the same name, which then runs once per row and reads its values with QFETCH.
class TestSalesPointStatementPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void figuresEqualTheLedger()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const SalesPointStatementPdfInput in = statementOf(b, 0);
        PdfProbe pdf(SalesPointStatementPdf::build(in));
        QVERIFY(pdf.isReady());
        pdf.saveForReview("statement-p1");
        QCOMPARE(pdf.title(), QStringLiteral("كشف حساب نقطة البيع - متجر النور"));
        // A4 in points: 210 mm × 72 / 25.4 = 595.28 and 297 mm × 72 / 25.4 = 841.89, which toSize
        // rounds to 595 × 842.
        QCOMPARE(pdf.pageSize(0).toSize(), QSize(595, 842));
        QVERIFY(pdf.everyPageNumbered());
        const QString text = pdf.text();
        const SalesPointAccountSummary &s = in.summary;
        // The expected texts come from the very summary given to the builder, so this proves that
        // the PDF agrees with the ledger, not that the ledger is right. The literal 2,200 YER
        // below pins one of the totals to a known value.
        for (const Money &m : {s.totalNetDue, s.totalReceived, s.totalOutstanding})
            QVERIFY2(text.contains(accountingMoneyText(m)), qPrintable(accountingMoneyText(m)));
        QCOMPARE(accountingMoneyText(s.totalReceived), QStringLiteral("2,200 YER"));
        for (const QString &label : {QStringLiteral("كشف حساب نقطة البيع"), QStringLiteral("ملخص الحساب"),
                                     QStringLiteral("قراءة بصرية للحساب"), QStringLiteral("أكبر الأرصدة المفتوحة"),
                                     QStringLiteral("سجل الدفعات"), QStringLiteral("تم الاستلام جزئيًا"),
                                     QStringLiteral("صنعاء - شارع حدة"), QStringLiteral("دفع إلكتروني")})
            QVERIFY2(text.contains(label), qPrintable(label));
        // The reversed payment keeps its line with the pill and the reason.
        QVERIFY(text.contains(QStringLiteral("دفعة مكررة")));
        // The caption is counted once per printed payment, and the reversed one is among the
        // three.
        QCOMPARE(pdf.count(QStringLiteral("Payment ID")), 3);
        // The cycle's date reads left to right after the Arabic word.
        QVERIFY(text.simplified().contains(QStringLiteral("تسوية 2026-03-08")));
        // Payments newest first.
        QVERIFY(text.indexOf(recordNumberText(QStringLiteral("pay-3"))) <
                text.indexOf(recordNumberText(QStringLiteral("pay-1"))));
    }

    void reversedSettlementKeepsItsStoredFigures()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const SalesPointStatementPdfInput in = statementOf(b, 1);
        PdfProbe pdf(SalesPointStatementPdf::build(in));
        pdf.saveForReview("statement-p2");
        QVERIFY(pdf.everyPageNumbered());
        const QString text = pdf.text();
        for (const QString &label : {QStringLiteral("المستحق الأصلي"), QStringLiteral("المستلم عند الإقفال"),
                                     QStringLiteral("هذه التسوية معكوسة"), QStringLiteral("أغلقت قبل تسجيل بيع مكرر"),
                                     QStringLiteral("معكوس")})
            QVERIFY2(text.contains(label), qPrintable(label));
        // s2 (2,550 due) is reversed; s3 (1,700) stands with 800 received.
        QVERIFY(text.contains(QStringLiteral("2,550 YER")));
        // Only the standing settlement enters the total: 1,700, not 2,550 + 1,700 = 4,250. Both
        // blocks are still printed, which the count of two captions below confirms.
        QCOMPARE(in.summary.totalNetDue, yer(1700));
        QCOMPARE(pdf.count(QStringLiteral("Settlement ID")), 2);
    }

    void pointWithoutSettlements()
    {
        AccountingBooks b = AccountingBooks::sample();
        // Only the settlements go; payments and reversals stay in the books. The empty notice must
        // therefore appear, and the ranking heading vanish, for lack of settlements alone.
        b.settlements.clear();
        PdfProbe pdf(SalesPointStatementPdf::build(statementOf(b, 0)));
        QCOMPARE(pdf.pageCount(), 1);
        QVERIFY(pdf.text().contains(QStringLiteral("لا توجد تسويات مسجلة لهذه النقطة.")));
        QVERIFY(!pdf.text().contains(QStringLiteral("أكبر الأرصدة المفتوحة")));
    }

    // Many cycles flow over several pages; the footer numbers them all.
    void manySettlementsFlowOverPages()
    {
        AccountingBooks b = AccountingBooks::sample();
        const SalesPointSettlement model = b.settlements[0];
        for (int i = 0; i < 30; ++i) {
            SalesPointSettlement s = model;
            // Padding to two digits gives cycle-00 to cycle-29, so no id is the beginning of
            // another and a text search for one cannot hit a longer one.
            s.id = QStringLiteral("cycle-%1").arg(i, 2, 10, QLatin1Char('0'));
            // Each copy ends a whole number of days after the model: one day for i = 0, thirty for
            // i = 29. All ends differ, so the end alone settles the order and the model is the
            // oldest of the 31.
            s.periodEnd = model.periodEnd.addSeconds(86400 * (i + 1));
            s.createdAt = s.periodEnd;
            b.settlements.append(s);
        }
        PdfProbe pdf(SalesPointStatementPdf::build(statementOf(b, 0)));
        pdf.saveForReview("statement-many");
        // A lower bound instead of an exact count leaves room for small layout changes; the
        // message reports the actual number on failure.
        QVERIFY2(pdf.pageCount() >= 5, qPrintable(QString::number(pdf.pageCount())));
        QVERIFY(pdf.everyPageNumbered());
        QCOMPARE(pdf.count(QStringLiteral("Settlement ID")), 31);
        // Newest first; the ranking shows five of the 31 open cycles.
        const QString text = pdf.text();
        QVERIFY(text.indexOf(recordNumberText(QStringLiteral("cycle-29"))) <
                text.indexOf(recordNumberText(QStringLiteral("cycle-00"))));
    }

    void settlementOrder_data()
    {
        // The two numbers are offsets in seconds from the other settlement, whose id is "m", so
        // "a" sorts before it and "z" after.
        QTest::addColumn<qint64>("endA");
        QTest::addColumn<qint64>("createdA");
        QTest::addColumn<QString>("idA");
        QTest::addColumn<bool>("aFirst");
        // The first three rows give an id that would decide the opposite way, so they pass only if
        // end and creation time outrank the id. The qint64 casts are needed because Qt Test
        // requires each value to have its column's type.
        QTest::newRow("later end first") << qint64(10) << qint64(0) << "a" << true;
        QTest::newRow("earlier end after") << qint64(-10) << qint64(0) << "z" << false;
        QTest::newRow("same end, later creation first") << qint64(0) << qint64(5) << "a" << true;
        QTest::newRow("same end and creation, greater id first") << qint64(0) << qint64(0) << "z" << true;
        QTest::newRow("same end and creation, smaller id after") << qint64(0) << qint64(0) << "a" << false;
    }
    void settlementOrder()
    {
        QFETCH(qint64, endA);
        QFETCH(qint64, createdA);
        QFETCH(QString, idA);
        QFETCH(bool, aFirst);
        const AccountingBooks b = AccountingBooks::sample();
        // Both start as copies of one settlement, so they differ only in the fields set below.
        SalesPointSettlement a = b.settlements[0], other = b.settlements[0];
        other.id = "m";
        a.id = idA;
        a.periodEnd = other.periodEnd.addSeconds(endA);
        a.createdAt = other.createdAt.addSeconds(createdA);
        QCOMPARE(SalesPointStatementPdf::newerFirst(a, other), aFirst);
    }

    void reversalMustMatch()
    {
        const AccountingBooks b = AccountingBooks::sample();
        SalesPointSettlementReversal r = reversalOf(b.settlements[0], printedAt);
        QVERIFY(SalesPointStatementPdf::matchingSettlementReversal(b.settlements[0], {r}));
        // The reversal is otherwise unchanged, so the refusal shows that the list of sales must
        // agree too.
        r.saleIds.removeLast();
        QVERIFY(!SalesPointStatementPdf::matchingSettlementReversal(b.settlements[0], {r}));
    }

    // Two settlements that closed the same sale: the warning names each as
    // its block prints it (the day and the number under "Settlement ID"),
    // not by a time or an id the statement does not show, and the ranking
    // of open balances tells the two of the same day apart the same way.
    void overlapWarningNamesWhatTheBlocksPrint_data()
    {
        QTest::addColumn<QString>("olderEnd");
        QTest::addColumn<QString>("newerEnd");
        QTest::newRow("same day") << "2025-01-05T09:00:00Z"
                                  << "2025-01-05T11:00:00Z";
        // These ends are 35 seconds apart within one minute, so even a time printed to the minute
        // could not tell them apart.
        QTest::newRow("same minute") << "2025-01-05T09:00:05Z"
                                     << "2025-01-05T09:00:40Z";
    }
    void overlapWarningNamesWhatTheBlocksPrint()
    {
        QFETCH(QString, olderEnd);
        QFETCH(QString, newerEnd);
        const SalesPoint p = point(QStringLiteral("p1"), QStringLiteral("متجر"));
        // This single sale goes into both settlements, and that is what makes the ledger report
        // one overlap. No payments or reversals are passed, so both settlements stand with their
        // balances open.
        const VoucherSale sale =
            saleOf(card(QStringLiteral("u1"), p.id, QStringLiteral("1-Day"), yer(500), at("2025-01-01T08:00:00Z")),
                   at("2025-01-02T08:00:00Z"));
        const SalesPointSettlement older = settlementOf(QStringLiteral("0d6f3b0e-6c43-4c1e-9a59-5b1c3f1f0a11"), p.id,
                                                        at("2025-01-01T00:00:00Z"), at(olderEnd), {sale});
        const SalesPointSettlement newer = settlementOf(QStringLiteral("7a1c2e55-0b7e-4f0e-8d7e-2f6a9c3b4d22"), p.id,
                                                        at("2025-01-01T00:00:00Z"), at(newerEnd), {sale});
        const SalesPointAccountSummary summary =
            SalesPointLedgerCalculator::pointSummary(p, {}, {}, {}, {older, newer});
        QCOMPARE(summary.overlaps.size(), 1);
        const QByteArray pdf = SalesPointStatementPdf::build({summary, {older, newer}, {}, {}, {}, printedAt});
        const QString day = AccountingPdfTexts::dateOnly(newer.periodEnd);
        // Both ends must print as the same day, because the phrases below use one day text for
        // both settlements.
        QCOMPARE(AccountingPdfTexts::dateOnly(older.periodEnd), day);
        // The first two phrases are the warning's wording, the last two the ranking's labels.
        const QStringList phrases{
            QStringLiteral("دورة ") + day + QStringLiteral(" رقم ") + recordNumberText(newer.id),
            QStringLiteral("دورة ") + day + QStringLiteral(" رقم ") + recordNumberText(older.id),
            day + QStringLiteral(" • ") + recordNumberText(newer.id),
            day + QStringLiteral(" • ") + recordNumberText(older.id),
        };
        // Drops the day and one separator character, leaving the time part; a ten-character day
        // means starting at position 11. This relies on the date-time text beginning with the day
        // as dateOnly writes it.
        const QString time = AccountingPdfTexts::dateTimeText(newer.periodEnd).mid(day.size() + 1);
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QString text = corvane::test::plainText(reader.pages(pdf).join(QLatin1Char(' ')));
            QVERIFY2(!text.contains(newer.id) && !text.contains(older.id), qPrintable(reader.name));
            QVERIFY2(!text.contains(time), qPrintable(reader.name + QStringLiteral(": ") + time));
            // Three is one appearance each in the settlement's block, the overlap warning and the
            // ranking.
            QVERIFY2(text.count(recordNumberText(newer.id)) >= 3 && text.count(recordNumberText(older.id)) >= 3,
                     qPrintable(reader.name + QStringLiteral(": ") + text));
        }
        // Each ranking line reads its label and the amount left open apart:
        // mutool and PDFium, which join what stands on one row, give both on
        // one line with a blank between (mutool once glued the label's
        // number to the amount, or broke the line before it); the others
        // give each whole.
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const bool joinsRows = reader.name == QStringLiteral("mutool") || reader.name == QStringLiteral("pdfium");
            const QString text = corvane::test::plainText(reader.pages(pdf).join(QLatin1Char(' ')));
            QStringList rows;
            for (const SalesPointSettlementBalance &balance : summary.settlements) {
                const QString label = day + QStringLiteral(" • ") + recordNumberText(balance.settlement.id);
                const QString amount = AccountingPdfTexts::amount(balance.outstanding);
                rows << label + QLatin1Char(' ') + amount;
                QVERIFY2(text.contains(label) && text.contains(amount) && !text.contains(label + amount),
                         qPrintable(reader.name + QStringLiteral(": ") + label));
            }
            // Guards the loop above: with no balances in the summary it would have checked nothing
            // and still passed.
            QCOMPARE(rows.size(), 2);
            // Readers that do not join rows get an empty list and pass here; for them the separate
            // checks of label and amount above suffice.
            const QStringList apart = joinsRows ? corvane::test::phrasesOffTheirLine(reader, pdf, rows) : QStringList();
            QVERIFY2(apart.isEmpty(),
                     qPrintable(reader.name + QStringLiteral(": ") + apart.join(QStringLiteral(" | "))));
        }
        // The phrases as a whole, as the file stores them.
        const QString stored = corvane::test::plainText(PdfProbe(pdf).text());
        for (const QString &phrase : phrases)
            QVERIFY2(stored.contains(phrase), qPrintable(phrase + QStringLiteral("\n") + stored));
    }

    void fileName()
    {
        SalesPoint point = AccountingBooks::sample().points[0];
        // A name of nothing but asterisks, which Windows forbids in file names, must leave no
        // trace in the result.
        point.name = QStringLiteral("***");
        // Both sides convert the same instant to local time, so the test holds in any time zone;
        // at UTC+3 the stamp is 20260314_120507.
        QCOMPARE(SalesPointStatementPdf::fileName(point, at("2026-03-14T09:05:07Z").toLocal()),
                 QStringLiteral("CV_Statement_accounting_") +
                     QDateTime::fromMSecsSinceEpoch(at("2026-03-14T09:05:07Z").millisecondsSinceEpoch(), Qt::LocalTime)
                         .toString("yyyyMMdd_HHmmss") +
                     ".pdf");
    }
};

// Supplies main() with the Qt application object and runs the class. The .moc include that follows
// is needed because a Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestSalesPointStatementPdf)
#include "tst_sales_point_statement_pdf.moc"
