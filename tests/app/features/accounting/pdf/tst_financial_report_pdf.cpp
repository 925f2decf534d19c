#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_report_panels.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;
using corvane::test::PdfProbe;

namespace {

const Timestamp printedAt = at(QStringLiteral("2026-03-20T10:00:00Z"));

FinancialReportPdfInput reportOf(const AccountingBooks &b, const AccountingReportFilters &filters,
                                 const QString &rangeLabel = QStringLiteral("كل الفترات"))
{
    const AccountingReportResult report =
        AccountingReportsCalculator::build({filters, b.points, b.stock, b.sales, b.saleReversals, b.settlements,
                                            b.settlementReversals, b.payments, b.paymentReversals});
    const AccountingCorrectionAnalyticsResult corrections =
        AccountingCorrectionAnalyticsCalculator::build({filters, b.saleReversals, b.sales, b.rearms, b.payments,
                                                        b.paymentReversals, b.settlements, b.settlementReversals});
    QHash<QString, QString> names;
    for (const SalesPoint &p : b.points)
        names.insert(p.id, p.name);
    QList<NetworkExpense> expenses;
    for (const NetworkExpense &e : b.expenses) {
        if (filters.range().contains(e.expenseDate))
            expenses.append(e);
    }
    return {corrections,
            expenses,
            corrections.sales,
            QStringLiteral("كل نقاط البيع"),
            names,
            filters.hasProfileFilter() ? filters.profileName()->trimmed() : QStringLiteral("كل الباقات"),
            rangeLabel,
            report,
            {{yer(5000), std::nullopt, printedAt}, {yer(2000), printedAt, printedAt}},
            printedAt};
}

using Runs = QList<QList<corvane::test::PdfTextRun>>; // by page

// The text the file stores under the section title `title` (set at 11.5 pt)
// up to the next section's title, page by page.
Runs section(const PdfProbe &pdf, const QString &title)
{
    Runs runs(pdf.pageCount());
    bool in = false;
    for (int page = 0; page < pdf.pageCount(); ++page) {
        for (const corvane::test::PdfTextRun &run : pdf.layer().runs(page)) {
            if (qAbs(run.size - 11.5) < 0.01) {
                in = corvane::test::plainText(run.text) == title;
                continue;
            }
            if (in)
                runs[page].append(run);
        }
    }
    return runs;
}

// The rial amounts printed on the rows labelled `label`, in the order they
// stand: each row's value is the amount set on the line of the label's
// first words (a long label wraps under them).
QList<qint64> rowAmounts(const Runs &pages, const QString &label)
{
    static const QRegularExpression amount(QStringLiteral("^(-?[0-9,]+) YER$"));
    QList<qint64> amounts;
    for (const QList<corvane::test::PdfTextRun> &runs : pages) {
        for (qsizetype i = 0; i < runs.size(); ++i) {
            // The label's lines, from this run on, read as one text.
            QString read;
            for (qsizetype j = i; j < runs.size() && read.size() < label.size(); ++j)
                read = corvane::test::plainText(read + QLatin1Char(' ') + runs[j].text);
            const QString first = corvane::test::plainText(runs[i].text);
            if (first.isEmpty() || read != label || !label.startsWith(first))
                continue;
            for (const corvane::test::PdfTextRun &value : runs) {
                const QRegularExpressionMatch m = amount.match(corvane::test::plainText(value.text));
                if (m.hasMatch() && qAbs(value.baseline - runs[i].baseline) < 3)
                    amounts.append(m.captured(1).remove(QLatin1Char(',')).toLongLong());
            }
        }
    }
    return amounts;
}

// Five rial points that each hold cards of four profiles and sold one of
// each, one sale reversed, and a settled payment of each point, one of them
// reversed: the chart panel has every card and both rankings in full.
AccountingBooks fivePointsFourProfiles()
{
    AccountingBooks b;
    const QStringList profiles = {QStringLiteral("ساعة"), QStringLiteral("يوم"), QStringLiteral("أسبوع"),
                                  QStringLiteral("شهر")};
    const Timestamp opened = at(QStringLiteral("2026-03-01T08:00:00Z"));
    for (int p = 1; p <= 5; ++p) {
        const QString id = QStringLiteral("p%1").arg(p);
        b.points.append(point(id, QStringLiteral("نقطة البيع %1").arg(p)));
        QList<VoucherSale> sales;
        for (qsizetype k = 0; k < profiles.size(); ++k) {
            for (int i = 0; i < 3; ++i) {
                VoucherStockItem c = card(QStringLiteral("%1-%2-%3").arg(id).arg(k).arg(i), id, profiles[k],
                                          yer(500 * (k + 1) * p), opened);
                if (i == 0) {
                    sales.append(saleOf(c, opened.addSeconds(86400 * (p + k))));
                    c = c.copyWith(VoucherStockState::sold);
                }
                b.stock.append(c);
            }
        }
        b.sales += sales;
        const SalesPointSettlement s =
            settlementOf(QStringLiteral("set-") + id, id, opened, at(QStringLiteral("2026-03-20T18:00:00Z")), sales);
        b.settlements.append(s);
        b.payments.append(payment(QStringLiteral("pay-") + id, s, 1000, at(QStringLiteral("2026-03-21T10:00:00Z"))));
    }
    b.saleReversals = {reversalOf(b.sales[0], at(QStringLiteral("2026-03-15T10:00:00Z")))};
    b.paymentReversals = {reversalOf(b.payments[0], at(QStringLiteral("2026-03-22T10:00:00Z")))};
    return b;
}

} // namespace

class TestFinancialReportPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allPeriodsOfTheWorkspace()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        PdfProbe pdf(FinancialReportPdf::build(in));
        QVERIFY(pdf.isReady());
        pdf.saveForReview("financial-all");
        QCOMPARE(pdf.title(), QStringLiteral("التقرير المالي - كل الفترات"));
        QVERIFY(pdf.everyPageNumbered());
        const QString text = pdf.text();
        // Every currency's totals as the calculator has them.
        for (const AccountingReportCurrencySummary &s : in.report.currencySummaries) {
            for (const Money &m : {s.allocatedValue, s.grossAmount, s.commissionAmount, s.networkNetAmount,
                                   s.availableValue, s.receivedAmount, s.outstandingAmount})
                QVERIFY2(text.contains(accountingMoneyText(m)), qPrintable(accountingMoneyText(m)));
        }
        // Expenses: 30,000 YER and 50.00 USD at 530.5 (26,525 YER); the
        // dollar expense without a rate adds nothing.
        const FinancialReportFigures f = FinancialReportFigures::of(in);
        QCOMPARE(f.yerExpenseTotal, yer(56525));
        // Net sales 7,500 less 850 commissions, plus 5,000 VIP (the voided
        // invoice is left out), less 56,525.
        QCOMPARE(f.netYerIncome, yer(7500 - 850 + 5000 - 56525));
        QVERIFY(text.contains(QStringLiteral("56,525 YER")));
        QVERIFY(text.contains(QStringLiteral("-44,875 YER")));
        QVERIFY(text.contains(QStringLiteral("530.5 YER / USD")));
        QCOMPARE(pdf.count(QStringLiteral("Sale ID")), 11);
        QCOMPARE(pdf.count(QStringLiteral("اسم المصروف")), 3);
        // A label may wrap within its cell: read the words as one run.
        const QString flat = text.simplified();
        for (const QString &label :
             {QStringLiteral("التقرير المالي"), QStringLiteral("حركة المبيعات والمخزون والتسويات"),
              QStringLiteral("الحالة المصححة الحالية"), QStringLiteral("لوحة"),
              QStringLiteral("تصحيحات التحصيل والتسويات"), QStringLiteral("التسويات المعكوسة"),
              QStringLiteral("أعلى نقاط البيع بالمبيعات"), QStringLiteral("قيمة المخزون حسب الباقة"),
              QStringLiteral("بيع مسجل مرتين"), QStringLiteral("أعيد للمخزون بعد تحقق"),
              QStringLiteral("صافي دخل الشبكة بعد العمولات والمصروفات")})
            QVERIFY2(flat.contains(label), qPrintable(label));
    }

    // The net after expenses follows from the lines above it: read back from
    // the file, the rial total income (net sales and VIP invoices, as the
    // reports screen shows them) less the commissions less the expenses
    // gives the printed net, and the VIP invoices and the total income stand
    // in the rial totals as on the screen.
    void netIncomeFollowsFromItsLines()
    {
        AccountingBooks b;
        b.points = {point("p1", "نقطة الوادي"), point("p2", "نقطة السوق")};
        const Timestamp start = at("2026-03-01T09:00:00Z");
        b.stock = {card("wadi-1", "p1", "Gold", yer(20000), start, VoucherStockState::sold, 1500),
                   card("souq-1", "p2", "Week", yer(15000), start, VoucherStockState::sold, 924)};
        b.sales = {saleOf(b.stock[0], start.addSeconds(3600)), saleOf(b.stock[1], start.addSeconds(7200))};
        b.expenses = {expense("rent", yer(3000), start)};
        FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        // VIP customers billed on two routers, and a voided invoice.
        in.vipInvoices = {
            {yer(80000), std::nullopt, start}, {yer(60000), std::nullopt, start}, {yer(25000), printedAt, start}};
        const QByteArray bytes = FinancialReportPdf::build(in);
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        pdf.saveForReview("financial-vip");

        // What the reports screen shows for rials.
        const QList<AccountingIncomeEntry> screen = AccountingReportPanels::incomeByCurrency(
            in.report.currencySummaries, in.corrections, in.expenses,
            AccountingReportPanels::periodInvoices(in.vipInvoices, AccountingReportRange::open()));
        QCOMPARE(screen.size(), 1);
        QCOMPARE(screen[0].vipIncome, yer(140000));
        QCOMPARE(screen[0].totalIncome, yer(175000));

        // The currency totals, read back from the file.
        const Runs totals = section(pdf, QStringLiteral("إجماليات العملات"));
        const auto only = [&](const QString &label) {
            const QList<qint64> amounts = rowAmounts(totals, label);
            return amounts.size() == 1 ? amounts.first() : -1;
        };
        QCOMPARE(only(QStringLiteral("صافي المبيعات")), 35000);
        QCOMPARE(only(QStringLiteral("فواتير VIP")), screen[0].vipIncome.minorUnits());
        const QList<qint64> income = rowAmounts(totals, QStringLiteral("الدخل الإجمالي"));
        const QList<qint64> commissions = rowAmounts(totals, QStringLiteral("عمولات النقاط"));
        const qint64 expenses = only(QStringLiteral("مصروفات الشبكة المحوّلة إلى الريال"));
        const qint64 net = only(QStringLiteral("صافي دخل الشبكة بعد العمولات والمصروفات"));
        QVERIFY(!income.isEmpty() && !commissions.isEmpty());
        QCOMPARE(income.first(), screen[0].totalIncome.minorUnits());
        QCOMPARE(commissions.first(), 4386);
        QCOMPARE(only(QStringLiteral("صافي الشبكة")), 35000 - 4386);
        QCOMPARE(expenses, 3000);
        // The lines next to the net add up to it.
        QCOMPARE(income.last() - commissions.last() - expenses, net);
        QCOMPARE(net, 167614);
        // A reader copies the figures the net is made of as they are printed.
        const QString copied = corvane::test::plainText(corvane::test::pdftotextPages(bytes).join(QLatin1Char(' ')));
        for (const QString &figure :
             {QStringLiteral("140,000 YER"), QStringLiteral("175,000 YER"), QStringLiteral("167,614 YER")})
            QVERIFY2(copied.contains(figure), qPrintable(figure));
    }

    // The report's net after expenses deducts the points' commissions, as
    // the network's financial overview does: the two agree.
    void netIncomeAgreesWithTheFinancialOverview()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        const auto overview =
            NetworkFinancialSummaryCalculator::build(b.expenses, b.saleReversals, b.sales, in.vipInvoices);
        std::optional<Money> overviewNet;
        for (const NetworkFinancialCurrencySummary &s : overview) {
            if (s.currencyCode == "YER" && s.salesIncome.decimalDigits() == 0)
                overviewNet = s.netProfit();
        }
        QVERIFY(overviewNet);
        QCOMPARE(FinancialReportFigures::of(in).netYerIncome, *overviewNet);
    }

    void boundedPeriodAndItsLabel()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const FinancialReportPdfInput in = reportOf(
            b, AccountingReportFilters(AccountingReportRange(at("2026-03-01T00:00:00Z"), at("2026-03-09T00:00:00Z"))),
            QStringLiteral("2026-03-01 → 2026-03-08"));
        const QByteArray bytes = FinancialReportPdf::build(in);
        if (qEnvironmentVariableIsSet("CORVANE_PDF_RENDER_DIR")) {
            QFile f(qEnvironmentVariable("CORVANE_PDF_RENDER_DIR") + "/financial-bounded.pdf");
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        PdfProbe pdf(bytes);
        pdf.saveForReview("financial-bounded");
        QCOMPARE(pdf.title(), QStringLiteral("التقرير المالي - 2026-03-01 - 2026-03-08"));
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("حتى نهاية الفترة")));
        QVERIFY(!text.contains(QStringLiteral("→")));
        QVERIFY(!text.contains(QStringLiteral("التسويات المعكوسة")));
        QVERIFY(pdf.everyPageNumbered());
        QCOMPARE(FinancialReportPdf::fileName(QStringLiteral("2026-03-01 → 2026-03-08"), printedAt).section('_', 0, 4),
                 QStringLiteral("CV_Financial_Report_2026-03-01_2026-03-08"));
    }

    // An expense is kept by its day: its date is printed without a time.
    void expensesShowTheirDayAlone()
    {
        AccountingBooks b = AccountingBooks::sample();
        QVERIFY(!b.expenses.isEmpty());
        const QDate day(2026, 3, 4);
        b.expenses.first().expenseDate = Timestamp::fromDateTime(QDateTime(day, QTime(0, 0)));
        PdfProbe pdf(FinancialReportPdf::build(reportOf(b, AccountingReportFilters(AccountingReportRange::open()))));
        const QString text = pdf.text();
        QVERIFY2(text.contains(QStringLiteral("2026-03-04")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("2026-03-04 00:00")), qPrintable(text));
    }

    void profileFilterHidesSettlementAmounts()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const FinancialReportPdfInput in =
            reportOf(b, AccountingReportFilters(AccountingReportRange::open(), std::nullopt, QStringLiteral("Gold")));
        PdfProbe pdf(FinancialReportPdf::build(in));
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("تم إخفاء مبالغ التسويات")));
        QVERIFY(!text.contains(QStringLiteral("التسويات المعكوسة")));
        QVERIFY(!text.contains(QStringLiteral("تصحيحات التحصيل والتسويات")));
        // No sale counts as settled under a profile filter.
        QCOMPARE(pdf.count(QStringLiteral("غير مصفى")), 2);
    }

    void salesLogIsCapped_data()
    {
        QTest::addColumn<int>("sales");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("note");
        QTest::newRow("1001 sales") << 1001 << 1000 << true;
        QTest::newRow("1000 sales") << 1000 << 1000 << false;
        QTest::newRow("no sale") << 0 << 0 << false;
    }
    void salesLogIsCapped()
    {
        QFETCH(int, sales);
        QFETCH(int, listed);
        QFETCH(bool, note);
        AccountingBooks b;
        b.points = {point("p", "Shop")};
        const Timestamp start = at("2026-03-01T00:00:00Z");
        for (int i = 0; i < sales; ++i)
            b.sales.append(saleOf(card(QStringLiteral("u%1").arg(i), "p", "Gold", yer(100), start),
                                  start.addSeconds(60 * (sales - i))));
        const FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        const QByteArray bytes = FinancialReportPdf::build(in);
        if (qEnvironmentVariableIsSet("CORVANE_PDF_RENDER_DIR")) {
            QFile f(qEnvironmentVariable("CORVANE_PDF_RENDER_DIR") +
                    QStringLiteral("/financial-log-%1.pdf").arg(sales));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        PdfProbe pdf(bytes);
        pdf.saveForReview(QStringLiteral("financial-log-%1").arg(sales));
        QCOMPARE(pdf.count(QStringLiteral("Sale ID")), listed);
        const QString flat = pdf.text().replace(QLatin1Char('\n'), QLatin1Char(' '));
        QCOMPARE(flat.contains(QStringLiteral("تم تضمين أحدث 1000 عملية من أصل 1001 عملية")), note);
        QCOMPARE(pdf.text().contains(QStringLiteral("لا توجد عمليات بيع ضمن الفترة.")), listed == 0);
        QVERIFY(pdf.everyPageNumbered());
        if (listed)
            QVERIFY2(pdf.pageCount() > 20, qPrintable(QString::number(pdf.pageCount())));
    }

    // A reversed payment in another currency than its settlement's is counted
    // apart instead of failing the whole report.
    void reversedPaymentInAnotherCurrency()
    {
        const AccountingBooks b = AccountingBooks::sample();
        FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        AccountingPaymentCorrectionRecord odd = in.corrections.paymentCorrections.first();
        odd.payment.id = "pay-omr";
        odd.payment.amount = omr(700);
        odd.reversal.amount = omr(700);
        in.corrections.paymentCorrections.append(odd);
        PdfProbe pdf(FinancialReportPdf::build(in));
        QVERIFY(pdf.isReady());
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("سداد معكوس بعملة أخرى")));
        QVERIFY(text.contains(QStringLiteral("2 • 500 YER")));
    }

    // A chart panel taller than what the title box and the filter rows leave
    // of the first page begins there and goes on over the page: the first
    // page is not left blank, and the sections keep their order.
    void largeReportBeginsItsPanelOnTheFirstPage()
    {
        const FinancialReportPdfInput in =
            reportOf(fivePointsFourProfiles(), AccountingReportFilters(AccountingReportRange::open()));
        QCOMPARE(in.report.pointRows.size(), 5);
        QCOMPARE(in.report.profileRows.size(), 4);
        const QByteArray bytes = FinancialReportPdf::build(in);
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        pdf.saveForReview("financial-large");
        QStringList failures;
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QString first = corvane::test::plainText(reader.pages(bytes).value(0));
            for (const QString &phrase :
                 {QStringLiteral("التحليل المرئي"), QStringLiteral("حركة الكروت بعد التصحيحات")})
                if (!first.contains(phrase))
                    failures.append(reader.name + QStringLiteral(": ") + phrase);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        // The body reaches the last quarter of the first page (the footer's 7 pt text left out).
        double lowest = 0;
        for (const corvane::test::PdfTextRun &run : pdf.layer().runs(0))
            if (qAbs(run.size - 7) > 0.01)
                lowest = std::max(lowest, run.baseline);
        QVERIFY2(lowest > 841.89 * 0.75, qPrintable(QString::number(lowest)));
        // Every part of the panel once, and the sections in their order.
        for (const QString &part : {QStringLiteral("الأثر المالي لعكس المبيعات"), QStringLiteral("دفعات معكوسة"),
                                    QStringLiteral("التحصيل المالي"), QStringLiteral("أعلى نقاط البيع بالمبيعات"),
                                    QStringLiteral("قيمة المخزون حسب الباقة")})
            QVERIFY2(pdf.count(part) == 1, qPrintable(part));
        QStringList titles;
        for (int page = 0; page < pdf.pageCount(); ++page)
            for (const corvane::test::PdfTextRun &run : pdf.layer().runs(page))
                if (qAbs(run.size - 11.5) < 0.01)
                    titles.append(corvane::test::plainText(run.text));
        QCOMPARE(titles, (QStringList{QStringLiteral("التحليل المرئي"), QStringLiteral("إجماليات العملات"),
                                      QStringLiteral("مصروفات الشبكة"), QStringLiteral("تصحيحات التحصيل والتسويات"),
                                      QStringLiteral("حسب نقطة البيع"), QStringLiteral("حسب الباقة"),
                                      QStringLiteral("سجل المبيعات"), QStringLiteral("سجل التسويات")}));
    }

    void emptyReport()
    {
        AccountingBooks b;
        FinancialReportPdfInput in = reportOf(b, AccountingReportFilters(AccountingReportRange::open()));
        in.vipInvoices.clear();
        PdfProbe pdf(FinancialReportPdf::build(in));
        QCOMPARE(pdf.pageCount(), 1);
        const QString text = pdf.text();
        for (const QString &empty :
             {QStringLiteral("لا توجد بيانات كافية للرسم"), QStringLiteral("لا توجد حركة مالية ضمن الفلاتر"),
              QStringLiteral("لا توجد مصروفات ضمن الفترة."), QStringLiteral("لا توجد تسويات ضمن الفترة.")})
            QVERIFY2(text.contains(empty), qPrintable(empty));
        QVERIFY(!text.contains(QStringLiteral("صافي دخل الشبكة بعد العمولات والمصروفات")));
    }
};

QTEST_MAIN(TestFinancialReportPdf)
#include "tst_financial_report_pdf.moc"
