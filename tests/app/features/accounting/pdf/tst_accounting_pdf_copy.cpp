// What the accounting documents say comes back as typed when a reader copies
// it out: the four readers of tests/support/pdf_readers (poppler's
// pdftotext and PDFium, which lay text out by where the glyphs stand,
// pdfminer, which takes the glyphs in the order they are drawn, and mutool)
// read every phrase of the receipt, the statement, the close-out and the
// report as it was written: numbers with their halves in order, amounts and
// phones, words with marks, neutral characters between words and numbers;
// and router names keep their order.
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "core/presentation/record_number.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/pdf/payment_receipt_pdf.h"
#include "features/accounting/pdf/sales_point_statement_pdf.h"
#include "features/accounting/pdf/settlement_closeout_pdf.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;

namespace {

// One fixed print time goes into every document, so the PDFs do not depend on the clock of the
// machine that runs the test.
const Timestamp printedAt = at(QStringLiteral("2026-03-20T10:00:00Z"));

// The worked scenario's receipt: 500 paid in cash with a note, reversed later.
QByteArray receipt(const AccountingBooks &b)
{
    // The note and the method are set on a copy. The payment in b.payments stays as the sample has
    // it, so the other documents do not see the cash method or the note.
    SalesPointPayment p = b.payments[1];
    p.note = QStringLiteral("دفعة أولى نقدًا");
    p.method = SalesPointPaymentMethod::cash;
    // The balance comes from the full payment and reversal lists and not from the edited copy
    // alone. The phrase table expects it to read as a partial payment.
    const SalesPointSettlementBalance balance =
        SalesPointLedgerCalculator::receiptBalanceAfterPayment(p, b.payments, b.paymentReversals, b.settlements[0]);
    // The input is filled by position, so the order must follow the struct's fields. The reversal
    // passed here is what the reversal phrases in the table and the reversal values in
    // printedValues() rest on; it has to stay the one that belongs to payments[1].
    return PaymentReceiptPdf::build({balance, p, b.points[0], b.paymentReversals[0], printedAt});
}

QByteArray statement(const AccountingBooks &b)
{
    const SalesPoint &point = b.points[0];
    // The ledger and the PDF input take the same four lists in different orders: payments first
    // for pointSummary(), settlements first for build(). The lists go in unfiltered, which is why
    // printedValues() has to pick out the records of points[0] itself.
    return SalesPointStatementPdf::build(
        {SalesPointLedgerCalculator::pointSummary(point, b.payments, b.paymentReversals, b.settlementReversals,
                                                  b.settlements),
         b.settlements, b.payments, b.settlementReversals, b.paymentReversals, printedAt});
}

QByteArray report(const AccountingBooks &b)
{
    // The open range goes with the three "all" labels passed to the builder below. Those labels
    // are plain text and are not derived from the filters, so narrowing the filters means changing
    // the labels too.
    const AccountingReportFilters filters(AccountingReportRange::open());
    const AccountingReportResult result =
        AccountingReportsCalculator::build({filters, b.points, b.stock, b.sales, b.saleReversals, b.settlements,
                                            b.settlementReversals, b.payments, b.paymentReversals});
    // The same filters go to both calculators, so the report's totals and its corrections part
    // cover the same selection of records.
    const AccountingCorrectionAnalyticsResult corrections =
        AccountingCorrectionAnalyticsCalculator::build({filters, b.saleReversals, b.sales, b.rearms, b.payments,
                                                        b.paymentReversals, b.settlements, b.settlementReversals});
    // Display names keyed by sales point id. QHash::insert replaces, so if an id came twice the
    // later point's name would stand.
    QHash<QString, QString> names;
    for (const SalesPoint &p : b.points)
        names.insert(p.id, p.name);
    // Filled by position as well. corrections.sales is handed over a second time as a field of its
    // own, and the empty braces leave their field at its default value.
    return FinancialReportPdf::build({corrections,
                                      b.expenses,
                                      corrections.sales,
                                      QStringLiteral("كل نقاط البيع"),
                                      names,
                                      QStringLiteral("كل الباقات"),
                                      QStringLiteral("كل الفترات"),
                                      result,
                                      {},
                                      printedAt});
}

// Gives the input rather than the finished bytes; the callers pass it to
// SettlementCloseoutPdf::build(). It describes settlements[0] of points[0], the same records that
// printedValues() and the row tests look for, so the indexes have to change together.
SettlementCloseoutPdfInput closeoutInput(const AccountingBooks &b)
{
    return {b.paymentReversals, b.payments, b.points[0], std::nullopt, b.saleReversals, b.sales,
            b.settlements[0],   b.rearms,   printedAt};
}

// The phrases a document prints from the books: record numbers, amounts,
// times, the sales point's phone and place.
QStringList printedValues(const QString &document, const AccountingBooks &b)
{
    using Texts = AccountingPdfTexts;
    // The expected values go through AccountingPdfTexts and recordNumberText() instead of being
    // typed out. A change of format therefore moves the expectation with it; only the literals in
    // the phrase table, such as "500 YER", hold a format fixed here.
    QStringList out;
    if (document == "receipt") {
        const SalesPointPayment &p = b.payments[1];
        const SalesPointPaymentReversal &r = b.paymentReversals[0];
        // p and r are the same payment and reversal that receipt() prints. Neither the note nor
        // the method is taken from p, because receipt() changes both on its copy; the table holds
        // them as text.
        out << recordNumberText(p.id) << recordNumberText(p.settlementId) << Texts::amount(p.amount)
            << Texts::dateTimeText(p.paidAt) << Texts::dateTimeText(r.reversedAt) << recordNumberText(r.id)
            << b.points[0].phone.trimmed() << b.points[0].location;
    } else if (document == "statement") {
        for (const SalesPointSettlement &s : b.settlements) {
            // A settlement of another sales point has no place on this statement, and asking for
            // it would fail in every reader.
            if (s.salesPointId != b.points[0].id)
                continue;
            // Each phrase here is matched whole. The period is two dates with " - " between them,
            // neutral characters between numbers in a right-to-left line, so a reader that gives
            // the end date before the start date fails the phrase.
            out << QStringLiteral("تسوية ") + Texts::dateOnly(s.periodEnd) << recordNumberText(s.id)
                << Texts::amount(s.networkNetDue)
                << Texts::dateOnly(s.periodStart) + QStringLiteral(" - ") + Texts::dateOnly(s.periodEnd);
        }
        for (const SalesPointPayment &p : b.payments) {
            if (p.salesPointId == b.points[0].id)
                out << recordNumberText(p.id) << Texts::amount(p.amount);
        }
        out << b.points[0].phone.trimmed() << b.points[0].location;
    } else if (document == "closeout") {
        const SalesPointSettlement &s = b.settlements[0];
        // The note is joined to its label in one phrase, so the test covers their order and the
        // blank between them as well as the words.
        out << recordNumberText(s.id) << Texts::amount(s.grossSales) << Texts::amount(s.networkNetDue)
            << Texts::dateTimeText(s.createdAt) << QStringLiteral("ملاحظة التصفية: ") + s.note.trimmed()
            << b.points[0].phone.trimmed() << b.points[0].location;
    }
    // The report has no branch above and gets an empty list: it is checked against the fixed
    // phrases of its table row alone.
    return out;
}

// Joins the pages with a blank, so the last word of one page does not fuse with the first word of
// the next, and then passes the whole through plainText(). Searches in the result can therefore
// run across a page break.
QString readAll(const corvane::test::PdfReader &reader, const QByteArray &pdf)
{
    return corvane::test::plainText(reader.pages(pdf).join(QLatin1Char(' ')));
}

} // namespace

// Qt Test runs each slot once for every row of its _data partner. The first test asks for whole
// phrases, the second for the order of label and value, the third for the gap between parts of one
// row, and the fourth for Latin names with digits at their ends. Each run takes fresh books from
// AccountingBooks::sample(), so the renaming in the last test reaches no other.
class TestAccountingPdfCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phrasesCopyAsTyped_data()
    {
        // The column names and types have to match the QFETCH calls in the test, which look them
        // up by name while the test runs.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("phrases");
        // The cash method, the note and the reversal phrases depend on what receipt() sets and
        // passes in; changing that helper means changing this row.
        QTest::newRow("receipt") << "receipt"
                                 << QStringList{
                                        QStringLiteral("إيصال قبض"),
                                        QStringLiteral("متجر النور"),
                                        QStringLiteral("نقطة البيع"),
                                        QStringLiteral("الهاتف"),
                                        QStringLiteral("الموقع"),
                                        QStringLiteral("شارع حدة"),
                                        QStringLiteral("المبلغ المقبوض"),
                                        QStringLiteral("500 YER"),
                                        QStringLiteral("تم عكس هذا السداد لاحقًا"),
                                        QStringLiteral("عملية العكس لا تحذف السجل التاريخي ولا تغيّر مبلغ الإيصال "
                                                       "الأصلي."),
                                        QStringLiteral("سبب العكس"),
                                        QStringLiteral("دفعة مكررة"),
                                        QStringLiteral("حالة التسوية بعد السداد"),
                                        QStringLiteral("طريقة الدفع"),
                                        QStringLiteral("نقدًا"),
                                        QStringLiteral("رقم الإيصال"),
                                        QStringLiteral("الرصيد بعد هذا السداد"),
                                        QStringLiteral("الحالة بعد هذا السداد"),
                                        QStringLiteral("سداد جزئي"),
                                        QStringLiteral("ملاحظة"),
                                        QStringLiteral("دفعة أولى نقدًا"),
                                        QStringLiteral("المستلم"),
                                        QStringLiteral("المحاسب"),
                                        QStringLiteral("التوقيع"),
                                    };
        // The payment methods are those of the sample's own payments, untouched by the cash method
        // in receipt(). "2,200 YER" is written out by hand, so the comma between the digits must
        // come back in its place, with the halves in order.
        QTest::newRow("statement")
            << "statement"
            << QStringList{
                   QStringLiteral("كشف حساب نقطة البيع"),   QStringLiteral("ملخص الحساب"),
                   QStringLiteral("إجمالي المستحق"),        QStringLiteral("الرصيد المتبقي"),
                   QStringLiteral("التسويات المفتوحة"),     QStringLiteral("قراءة بصرية للحساب"),
                   QStringLiteral("حالات التسويات"),        QStringLiteral("التحصيل من إجمالي المستحق"),
                   QStringLiteral("أكبر الأرصدة المفتوحة"), QStringLiteral("سجل التسويات والدفعات"),
                   QStringLiteral("سجل الدفعات"),           QStringLiteral("تحويل بنكي"),
                   QStringLiteral("دفع إلكتروني"),          QStringLiteral("2,200 YER"),
               };
        // The last phrase has a slash between two Arabic words, a neutral character that must stay
        // between them when the line is read back.
        QTest::newRow("closeout") << "closeout"
                                  << QStringList{
                                         QStringLiteral("محضر إقفال وتسوية نقطة البيع"),
                                         QStringLiteral("لقطة الإقفال الأصلية"),
                                         QStringLiteral("صافي مستحق الشبكة"),
                                         QStringLiteral("بيانات التسوية"),
                                         QStringLiteral("دفعات السداد المسجلة"),
                                         QStringLiteral("دفعات السداد المعكوسة"),
                                         QStringLiteral("الحالة الحالية بعد التصحيحات"),
                                         QStringLiteral("سجل السداد والتصحيحات"),
                                         QStringLiteral("المستلم / التوقيع"),
                                     };
        // "كل نقاط البيع" and "كل الباقات" are not the builder's own words: report() hands them in
        // as filter labels, so the two places must agree.
        QTest::newRow("report") << "report"
                                << QStringList{
                                       QStringLiteral("التقرير المالي"),
                                       QStringLiteral("حركة المبيعات والمخزون والتسويات"),
                                       QStringLiteral("منظور التصحيحات"),
                                       QStringLiteral("الحالة المصححة الحالية"),
                                       QStringLiteral("كل نقاط البيع"),
                                       QStringLiteral("كل الباقات"),
                                       QStringLiteral("التحليل المرئي"),
                                       QStringLiteral("حركة الكروت بعد التصحيحات"),
                                       QStringLiteral("الأثر المالي لعكس المبيعات"),
                                       QStringLiteral("إجماليات العملات"),
                                       QStringLiteral("مصروفات الشبكة"),
                                       QStringLiteral("حسب نقطة البيع"),
                                       QStringLiteral("حسب الباقة"),
                                       QStringLiteral("سجل المبيعات"),
                                       QStringLiteral("سجل التسويات"),
                                   };
    }
    void phrasesCopyAsTyped()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, phrases);
        const AccountingBooks b = AccountingBooks::sample();
        // Any name without a branch of its own builds the report, so a new table row needs a
        // branch here and, for values from the books, one in printedValues().
        const QByteArray pdf = document == "receipt"     ? receipt(b)
                               : document == "statement" ? statement(b)
                               : document == "closeout"  ? SettlementCloseoutPdf::build(closeoutInput(b))
                                                         : report(b);
        // Added before the loop, so the counts logged for each reader include the values from the
        // books.
        phrases += printedValues(document, b);
        // With this variable set, each document is also written out for viewing. The directory
        // must exist, since QFile creates no folders; a file that cannot be opened is skipped and
        // does not fail the test.
        if (qEnvironmentVariableIsSet("CORVANE_PDF_RENDER_DIR")) {
            QFile f(qEnvironmentVariable("CORVANE_PDF_RENDER_DIR") + QLatin1Char('/') + document +
                    QStringLiteral(".pdf"));
            if (f.open(QIODevice::WriteOnly))
                f.write(pdf);
        }
        // Failures are gathered over all readers and checked once at the end. A QVERIFY inside the
        // loop would leave the test at the first bad reader and hide what the others read.
        QStringList failures;
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            QStringList missing = corvane::test::phrasesMissing(reader, pdf, phrases);
            // The sizes are qsizetype, whose width depends on the platform; the casts make them
            // fit %lld.
            qInfo("%s: %lld of %lld phrases as typed", qPrintable(reader.name),
                  static_cast<long long>(phrases.size() - missing.size()), static_cast<long long>(phrases.size()));
            if (!missing.isEmpty())
                failures.append(reader.name + QStringLiteral(": ") + missing.join(QStringLiteral(" | ")));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Rows with a Latin label copy label first, then the value, as the
    // row is laid out (the label at the right): no reader gives the value
    // before its label, and PDFium and mutool, which join the row into one
    // line, give the label and then the value (pdfminer and, in the report's
    // grid, pdftotext take the labels as a column of their own).
    void latinLabelsReadBeforeTheirValues_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("statement") << "statement";
        QTest::newRow("report") << "report";
        QTest::newRow("closeout") << "closeout";
    }
    void latinLabelsReadBeforeTheirValues()
    {
        QFETCH(QString, document);
        const AccountingBooks b = AccountingBooks::sample();
        // Pairs of label and expected value. The loop below uses them twice: each part alone to
        // look for marks, then both together to check their order.
        QList<QPair<QString, QString>> rows;
        QByteArray pdf;
        if (document == "statement") {
            pdf = statement(b);
            rows.append({QStringLiteral("Settlement ID"), recordNumberText(b.settlements[0].id)});
            for (const SalesPointPayment &p : b.payments) {
                // Only this point's payments stand on its statement; a row for another point's
                // payment would be reported as missing by the readers that join rows.
                if (p.salesPointId == b.points[0].id)
                    rows.append({QStringLiteral("Payment ID"), recordNumberText(p.id)});
            }
        } else if (document == "report") {
            pdf = report(b);
            rows.append({QStringLiteral("Sale ID"), recordNumberText(b.sales[0].id)});
            // The reversed settlements' blocks.
            rows.append({QStringLiteral("Settlement ID"), recordNumberText(b.settlementReversals[0].settlementId)});
        } else {
            pdf = SettlementCloseoutPdf::build(closeoutInput(b));
            rows.append({QStringLiteral("Settlement ID"), recordNumberText(b.settlements[0].id)});
        }
        QStringList failures;
        // Each reader goes through two checks: first the bare labels and values for marks inside
        // them, then their order in the text of the whole document.
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            // The labels and values themselves with no mark inside them.
            QStringList words;
            for (const auto &[label, value] : std::as_const(rows))
                words << label << value;
            for (const QString &marked : corvane::test::phrasesMarked(reader, pdf, words))
                failures.append(reader.name + QStringLiteral(": marked: ") + marked);
            const QString text = readAll(reader, pdf);
            // The names must be exactly those that pdfReaders() gives. A reader under another name
            // gets only the value-first check, which suits readers that take the labels as a
            // separate column.
            const bool joinsRows = reader.name == QStringLiteral("pdfium") || reader.name == QStringLiteral("mutool");
            for (const auto &[label, value] : std::as_const(rows)) {
                // This also matches when a value is followed directly by the same label of the
                // next block: in "Payment ID A Payment ID B" the text "A Payment ID" counts as
                // value first. Blocks that repeat a label therefore need other text between them.
                // The else keeps it to one failure per pair.
                if (text.contains(value + QLatin1Char(' ') + label))
                    failures.append(reader.name + QStringLiteral(": value first: ") + value + QLatin1Char(' ') + label);
                else if (joinsRows && !text.contains(label + QLatin1Char(' ') + value))
                    failures.append(reader.name + QStringLiteral(": missing ") + label + QLatin1Char(' ') + value);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // MuPDF, which joins what stands on one row into one line, keeps its
    // parts apart: a label and its value, a settlement's day and what is
    // still open of it.
    void mutoolKeepsTheRowsPartsApart_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("receipt") << "receipt";
        QTest::newRow("statement") << "statement";
        QTest::newRow("closeout") << "closeout";
    }
    void mutoolKeepsTheRowsPartsApart()
    {
        QFETCH(QString, document);
        const AccountingBooks b = AccountingBooks::sample();
        const SalesPoint &point = b.points[0];
        // These four rows are expected in all three documents. Each is a label, one blank and the
        // value, so parts run together without a blank do not match.
        QStringList rows = {
            QStringLiteral("نقطة البيع ") + point.name, QStringLiteral("الهاتف ") + point.phone.trimmed(),
            QStringLiteral("الموقع ") + point.location.trimmed(), QStringLiteral("العملة ") + point.currencyCode};
        QByteArray pdf;
        if (document == "receipt") {
            pdf = receipt(b);
            // Holds only because receipt() sets the method to cash on its copy of the payment.
            rows << QStringLiteral("طريقة الدفع نقدًا");
        } else if (document == "statement") {
            pdf = statement(b);
            // The same call with the same lists as in statement(), so the balances looked for are
            // the ones the document was built from.
            const SalesPointAccountSummary summary = SalesPointLedgerCalculator::pointSummary(
                point, b.payments, b.paymentReversals, b.settlementReversals, b.settlements);
            for (const SalesPointSettlementBalance &balance : summary.settlements) {
                // A paid settlement has nothing left open and so no such row. For the others, 3200
                // outstanding is looked for as the day, one blank and "3,200 YER".
                if (balance.status != SalesPointSettlementStatus::paid)
                    rows << AccountingPdfTexts::dateOnly(balance.settlement.periodEnd) + QLatin1Char(' ') +
                                AccountingPdfTexts::amount(balance.outstanding);
            }
        } else {
            pdf = SettlementCloseoutPdf::build(closeoutInput(b));
        }
        // A reader made by hand from a name and a page function, so that only mutool runs here.
        // The result lists the phrases it did not find together on one line.
        const QStringList apart =
            corvane::test::phrasesOffTheirLine({QStringLiteral("mutool"), &corvane::test::mutoolPages}, pdf, rows);
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral(" | "))));
    }

    // Router names that begin or end with a digit read as the router has
    // them wherever a money document prints them.
    void routerNamesKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("name");
        // Digits at the start are the hard case: by the Unicode bidirectional rules a bare "1-Day"
        // in a right-to-left line shows as "Day-1", and "30 Days" as "Days 30". The other two have
        // the digit at the end or tied to letters.
        for (const char *name : {"1-Day", "Month-1", "30 Days", "5GB-Week"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void routerNamesKeepTheirOrder()
    {
        QFETCH(QString, name);
        AccountingBooks b = AccountingBooks::sample();
        // The gold cards and their sales carry the name.
        for (VoucherStockItem &card : b.stock) {
            if (card.profileName == QStringLiteral("Gold"))
                card.profileName = name;
        }
        // A sale carries its own profile name, so renaming the cards alone would leave "Gold" in
        // the sales.
        for (VoucherSale &sale : b.sales) {
            if (sale.profileName == QStringLiteral("Gold"))
                sale.profileName = name;
        }
        // Built after the loops, because it takes its own copy of the sales and must get the
        // renamed ones.
        SettlementCloseoutPdfInput closeout{b.paymentReversals, b.payments,      b.points[0],
                                            std::nullopt,       b.saleReversals, b.sales,
                                            b.settlements[0],   b.rearms,        printedAt};
        // The settlement keeps profile names in its own snapshots, which the loops above do not
        // touch. The new list replaces the sample's, and only in this input: report(b) still sees
        // the settlement in b unchanged.
        closeout.settlement.profileSnapshots = {SettlementProfileSnapshot::checked({name, 3, yer(1500)})};
        const QByteArray closeoutPdf = SettlementCloseoutPdf::build(closeout);
        const QByteArray reportPdf = report(b);
        // Read by where the glyphs stand: a name drawn reversed reads reversed.
        const QString closeoutText =
            readAll({QStringLiteral("pdftotext"), &corvane::test::pdftotextPages}, closeoutPdf);
        // The whole text is the failure message, so a name that came out reversed can be seen
        // where it stands.
        QVERIFY2(closeoutText.contains(name), qPrintable(closeoutText));
        const QString reportText = readAll({QStringLiteral("pdftotext"), &corvane::test::pdftotextPages}, reportPdf);
        // The stock ranking and the profile's block.
        QVERIFY2(reportText.count(name) >= 2, qPrintable(reportText));
    }
};

// The class is defined in this .cpp, so the moc output has to be included after it; without that
// the meta-object code is missing and the program does not link.
QTEST_MAIN(TestAccountingPdfCopy)
#include "tst_accounting_pdf_copy.moc"
