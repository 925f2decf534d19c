/*
 * Tests the PDF closeout of a sales point's settlement against the sample books of the fixture.
 * closeoutOf gathers one settlement, its reversal and its point into an input.
 * SettlementCloseoutFigures::of derives figures from that input, and the built PDF is read back
 * through PdfProbe so that its text can be searched for amounts and Arabic labels. The payment
 * order and the file name are tested directly, without building a document.
 */
#include "core/presentation/record_number.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/pdf/settlement_closeout_pdf.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;
using corvane::test::PdfProbe;

namespace {

// A fixed print time, so that the input is the same on every run.
const Timestamp printedAt = at(QStringLiteral("2026-03-20T10:00:00Z"));

// Picks the settlement by its index in the fixture. Payments, sales, reversals and re-arms go in
// whole, for all points, so the code under test has to select those of this settlement itself.
SettlementCloseoutPdfInput closeoutOf(const AccountingBooks &b, int settlementIndex)
{
    const SalesPointSettlement &s = b.settlements[settlementIndex];
    std::optional<SalesPointSettlementReversal> reversal;
    for (const SalesPointSettlementReversal &r : b.settlementReversals) {
        // An equal id is not enough: a reversal that no longer matches the settlement is passed
        // over, and the settlement then counts as standing.
        if (r.settlementId == s.id && r.matches(s))
            reversal = r;
    }
    // Stays a default SalesPoint when no point has the settlement's point id.
    SalesPoint point;
    for (const SalesPoint &p : b.points) {
        if (p.id == s.salesPointId)
            point = p;
    }
    return {b.paymentReversals, b.payments, point, reversal, b.saleReversals, b.sales, s, b.rearms, printedAt};
}

} // namespace

class TestSettlementCloseoutPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first cycle of متجر النور: partly paid, one payment reversed, one
    // of its sales reversed after the close and its card re-armed.
    void closeOfAPartlyPaidCycle()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const SettlementCloseoutPdfInput in = closeoutOf(b, 0);
        const SettlementCloseoutFigures f = SettlementCloseoutFigures::of(in);
        // The reversed payment stays in the list of payments but not in the balance: 3 listed, 1
        // reversed, 2 counted.
        QCOMPARE(f.payments.size(), 3);
        QCOMPARE(f.balance.payments.size(), 2);
        QCOMPARE(f.reversedPaymentCount, 1);
        QCOMPARE(f.statusText, QStringLiteral("سداد جزئي"));
        QCOMPARE(f.saleCorrections.size(), 1);
        QCOMPARE(f.rearmedCount, 1);
        PdfProbe pdf(SettlementCloseoutPdf::build(in));
        QVERIFY(pdf.isReady());
        pdf.saveForReview("closeout-partial");
        QCOMPARE(pdf.title(), QStringLiteral("محضر إقفال وتسوية نقطة البيع - متجر النور"));
        QVERIFY(pdf.everyPageNumbered());
        const QString text = pdf.text();
        const SalesPointSettlement &s = in.settlement;
        // Both states have to be printed: the amounts stored at the close and the balance after
        // later payments. This settlement received 500 at its close and stands at 500 + 1000 + 700
        // = 2200 once the two standing payments are added.
        for (const Money &m : {s.grossSales, s.commissionAmount, s.networkNetDue, s.receivedAmount, s.outstandingAmount,
                               s.inventoryValueAtClose, f.balance.received, f.balance.outstanding})
            QVERIFY2(text.contains(accountingMoneyText(m)), qPrintable(accountingMoneyText(m)));
        for (const QString &label :
             {QStringLiteral("لقطة الإقفال الأصلية"), QStringLiteral("الحالة الحالية بعد جميع حركات السداد"),
              QStringLiteral("تصحيحات المبيعات اللاحقة للإقفال"), QStringLiteral("مخزون مستعاد"),
              QStringLiteral("الكرت لم يعمل عند العميل"), QStringLiteral("سداد جزئي"), QStringLiteral("ساعة"),
              QStringLiteral("ملاحظة التصفية: تم الاستلام جزئيًا نقدًا")})
            QVERIFY2(text.contains(label), qPrintable(label));
        QVERIFY(!text.contains(QStringLiteral("تم عكس هذه التسوية لاحقًا")));
        // The payment log runs oldest first.
        QVERIFY(text.indexOf(recordNumberText(QStringLiteral("pay-1"))) <
                text.indexOf(recordNumberText(QStringLiteral("pay-3"))));
    }

    void reversedSettlement()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const SettlementCloseoutPdfInput in = closeoutOf(b, 1);
        // Stops here if the fixture has no matching reversal, since the labels below belong to a
        // reversed settlement.
        QVERIFY(in.reversal);
        PdfProbe pdf(SettlementCloseoutPdf::build(in));
        pdf.saveForReview("closeout-reversed");
        const QString text = pdf.text();
        for (const QString &label :
             {QStringLiteral("معكوس"), QStringLiteral("حالة السداد قبل عكس التسوية"),
              QStringLiteral("تم عكس هذه التسوية"), QStringLiteral("لم تسجل أي دفعات مستقلة لهذه التسوية"),
              QStringLiteral("لا توجد تفاصيل باقات محفوظة"), QStringLiteral("بانتظار المخزون"),
              QStringLiteral("لم يسجل إرجاع للمخزون بعد")})
            QVERIFY2(text.contains(label), qPrintable(label));
        // The close snapshot is unchanged by the reversal.
        QVERIFY(text.contains(accountingMoneyText(in.settlement.networkNetDue)));
    }

    void receivedAtCloseWithoutLaterPayments()
    {
        AccountingBooks b = AccountingBooks::sample();
        // With no payments left, the 500 received at the close is all the settlement has, and the
        // document must say so in words of its own.
        b.payments.clear();
        PdfProbe pdf(SettlementCloseoutPdf::build(closeoutOf(b, 0)));
        QVERIFY(pdf.text().contains(QStringLiteral("لم تسجل دفعات مستقلة بعد الإقفال")));
    }

    // Offsets are in seconds from the times both payments share, and the other payment has the id
    // "m". Payment time decides first, then creation time, then id: "z" goes first when paid 5
    // seconds earlier, but last when both times are equal.
    void paymentOrder_data()
    {
        QTest::addColumn<qint64>("paidA");
        QTest::addColumn<qint64>("createdA");
        QTest::addColumn<QString>("idA");
        QTest::addColumn<bool>("aFirst");
        QTest::newRow("earlier payment first") << qint64(-5) << qint64(0) << "z" << true;
        QTest::newRow("same time, earlier record first") << qint64(0) << qint64(-5) << "z" << true;
        QTest::newRow("same times, smaller id first") << qint64(0) << qint64(0) << "a" << true;
        QTest::newRow("same times, greater id after") << qint64(0) << qint64(0) << "z" << false;
    }
    void paymentOrder()
    {
        QFETCH(qint64, paidA);
        QFETCH(qint64, createdA);
        QFETCH(QString, idA);
        QFETCH(bool, aFirst);
        const SalesPointPayment model = AccountingBooks::sample().payments[0];
        // Both are copies of one payment, so nothing but the id and the two times can decide the
        // order.
        SalesPointPayment a = model, other = model;
        other.id = "m";
        a.id = idA;
        a.paidAt = model.paidAt.addSeconds(paidA);
        a.createdAt = model.createdAt.addSeconds(createdA);
        QCOMPARE(SettlementCloseoutPdf::olderFirst(a, other), aFirst);
    }

    void fileNameIsStable()
    {
        const AccountingBooks b = AccountingBooks::sample();
        // The blank and the slash in "Shop A/B" both become underscores; a slash left in place
        // would act as a path separator.
        QCOMPARE(SettlementCloseoutPdf::fileName(b.points[1], b.settlements[1]),
                 QStringLiteral("CV_Settlement_Closeout_Shop_A_B_") + recordNumberText(QStringLiteral("set-p2-1")) +
                     QStringLiteral(".pdf"));
        SalesPoint stars = b.points[1];
        // A name made up of characters that are dropped leaves nothing to use, so the word
        // "accounting" takes its place.
        stars.name = QStringLiteral("***");
        QCOMPARE(SettlementCloseoutPdf::fileName(stars, b.settlements[1]),
                 QStringLiteral("CV_Settlement_Closeout_accounting_") + recordNumberText(QStringLiteral("set-p2-1")) +
                     QStringLiteral(".pdf"));
    }
};

// QTEST_MAIN rather than the guiless variant, because rendering a PDF needs Qt's GUI side. The moc
// include below is required as the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestSettlementCloseoutPdf)
#include "tst_settlement_closeout_pdf.moc"
