/*
 * Builds the financial report as a PDF from one input that already holds the sales, settlements,
 * corrections, expenses and names. The rial totals and the number of sales to list are worked out
 * first, then lookup tables by sale and settlement id, and then one callback lays out the sections
 * from top to bottom. The small functions turn a record or a summary into a box or its rows and
 * take no part in placing it on the page. Corrections are joined to their records by id during
 * layout, so the tables must be complete before rendering starts.
 */
#include "features/accounting/pdf/financial_report_pdf.h"

#include "core/presentation/record_number.h"
#include "core/pdf/pdf_flow_layout.h"
#include "core/presentation/display_text.h"
#include "features/accounting/pdf/accounting_pdf_frame.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/reports/accounting_report_panels.h"

#include <QSet>

namespace corvane {

namespace {

using Frame = AccountingPdfFrame;
using Texts = AccountingPdfTexts;

// Shared by the boxes of reversed sales and of reversed settlements, so that both stand out in the
// same way.
const QColor kReversedFill(0xFF, 0xF7, 0xF7);
const QColor kReversedBorder(0xF0, 0xB8, 0xB5);

// Amounts can be added up as bare minor units only if they share a scale, so an amount marked YER
// with other than 0 decimals does not count as rial here.
bool isRial(const Money &money)
{
    return money.currencyCode() == QLatin1String("YER") && money.decimalDigits() == 0;
}

QString period(const Timestamp &start, const Timestamp &end)
{
    return Texts::dateOnly(start) + QStringLiteral(" - ") + Texts::dateOnly(end);
}

QString countText(qint64 count)
{
    return QString::number(count);
}

// Adds the title to the given box and hands the same box back. The callers keep their own pointer
// and go on adding rows to it, so the title has to go in first.
PdfBlockPtr titledBox(const std::shared_ptr<PdfStackBlock> &box, const QString &title, bool leftToRight)
{
    box->add(Frame::text(title, 9.5, true, Qt::black, leftToRight, Qt::AlignRight), 4);
    return box;
}

// hasEnd only picks a wording and changes no figure: with an end, the corrections are described as
// seen up to the end of the period, and without one as they stand now.
PdfBlockPtr filterSummary(bool hasEnd, const QString &pointLabel, const QString &profileLabel, const QString &safeRange)
{
    // The profile label can be in either script, so its flag is worked out from the text: a single
    // Arabic character is enough to have it handled as Arabic.
    return Frame::keyValueRows(
        {{QStringLiteral("الفترة"), safeRange, true},
         {QStringLiteral("منظور التصحيحات"),
          hasEnd ? QStringLiteral("حتى نهاية الفترة") : QStringLiteral("الحالة المصححة الحالية"), false},
         {QStringLiteral("نقطة البيع"), pointLabel, false},
         {QStringLiteral("الباقة"), profileLabel, !Texts::containsArabic(profileLabel)}});
}

// The totals of one currency: its voucher figures with its VIP invoices and
// the total income they make, as the reports screen's card has them.
PdfBlockPtr currencySummaryBlock(const AccountingIncomeEntry &income)
{
    // The voucher figures come from the summary inside the entry, but the VIP and total income
    // rows come from the entry itself. The summary's gross amount covers vouchers alone and cannot
    // stand in for the total.
    const AccountingReportCurrencySummary &s = income.summary;
    auto box = Frame::box(QColor(0xF7, 0xF9, 0xFC), Frame::lightBorder, 9);
    titledBox(box, s.currencyCode, true);
    box->add(Frame::keyValueRows({{QStringLiteral("الموزع"), countText(s.allocatedCount), false},
                                  {QStringLiteral("قيمة الموزع"), Texts::amount(s.allocatedValue), true},
                                  {QStringLiteral("مباع صافي"), countText(s.soldCount), false},
                                  {QStringLiteral("صافي المبيعات"), Texts::amount(s.grossAmount), true},
                                  {QStringLiteral("فواتير VIP"), Texts::amount(income.vipIncome), true},
                                  {QStringLiteral("الدخل الإجمالي"), Texts::amount(income.totalIncome), true},
                                  {QStringLiteral("عمولات النقاط"), Texts::amount(s.commissionAmount), true},
                                  {QStringLiteral("صافي الشبكة"), Texts::amount(s.networkNetAmount), true},
                                  {QStringLiteral("المخزون الحالي"), countText(s.availableCount), false},
                                  {QStringLiteral("قيمة المخزون"), Texts::amount(s.availableValue), true},
                                  {QStringLiteral("غير المصفى"), countText(s.unsettledCount), false},
                                  {QStringLiteral("صافي غير المصفى"), Texts::amount(s.unsettledNetAmount), true},
                                  {QStringLiteral("التسويات"), countText(s.settlementCount), false},
                                  {QStringLiteral("المستلم"), Texts::amount(s.receivedAmount), true},
                                  {QStringLiteral("الرصيد المستحق"), Texts::amount(s.outstandingAmount), true}},
                                 true));
    return box;
}

// Either correction summary may be absent for a currency. Without c, the first card falls back to
// the plain sold count with 0 reversed, and the card of reversed sales is left out. Without f, or
// with nothing reversed in it, the card of payment corrections is left out. The card of received
// and outstanding amounts does not depend on either.
PdfBlockPtr visualBlock(const AccountingPdfCurrencyVisual &visual,
                        const std::optional<AccountingCorrectionCurrencySummary> &c,
                        const std::optional<AccountingFinancialCorrectionCurrencySummary> &f)
{
    const AccountingReportCurrencySummary &s = visual.summary;
    auto box = Frame::box(QColor(0xF7, 0xF9, 0xFC), Frame::lightBorder, 10);
    auto title = std::make_shared<PdfRowBlock>(8);
    title->flex(Frame::text(QStringLiteral("لوحة ") + s.currencyCode, 10, true, Qt::black, false, Qt::AlignRight, 1));
    title->content(Frame::text(s.currencyCode, 10, true, Frame::rankBlue, true, Qt::AlignLeft, 1));
    // What stands together when the panel goes on over a page: the title
    // with the first card, a card with its note, a ranking with its title.
    const auto group = [] { return std::make_shared<PdfStackBlock>(); };
    auto opening = group();
    opening->add(title, 6);
    opening->add(Frame::visualBarCard(
        {Frame::countSegment(QStringLiteral("مباع صافي"), c ? c->netCount : s.soldCount, Frame::green),
         Frame::countSegment(QStringLiteral("معكوس"), c ? c->reversedCount : 0, Frame::red),
         Frame::countSegment(QStringLiteral("مخزون حالي"), s.availableCount, QColor(0x4F, 0x8C, 0xFF))},
        QStringLiteral("حركة الكروت بعد التصحيحات")));
    box->add(opening, 6);
    if (c) {
        auto reversals = group();
        reversals->add(Frame::visualBarCard(
            {Frame::amountSegment(QStringLiteral("صافي المبيعات"), c->netGrossAmount, Frame::green),
             Frame::amountSegment(QStringLiteral("مبيعات معكوسة"), c->reversedGrossAmount, Frame::red)},
            QStringLiteral("الأثر المالي لعكس المبيعات")));
        // The note needs at least one reversal, while the card above it is drawn for any
        // correction summary, even one where nothing was reversed.
        if (c->reversedCount > 0)
            reversals->gap(6).add(Frame::textBox(QStringLiteral("التصحيحات: ") + countText(c->reversedCount) +
                                                 QStringLiteral(" عملية عكس، ") + countText(c->rearmedCount) +
                                                 QStringLiteral(" أعيدت للمخزون، ") + countText(c->notRearmedCount) +
                                                 QStringLiteral(" لم تعد للمخزون.")));
        box->add(reversals, 6);
    }
    // Net payments alone do not bring up this card; a payment or a settlement must have been
    // reversed. The same test decides in build() which currencies get a correction block, so the
    // two should be changed together.
    if (f && (f->reversedPaymentCount > 0 || f->reversedSettlementCount > 0)) {
        auto payments = group();
        payments->add(Frame::visualBarCard(
            {Frame::amountSegment(QStringLiteral("دفعات صافية"), f->netPaymentAmount, Frame::green),
             Frame::amountSegment(QStringLiteral("دفعات معكوسة"), f->reversedPaymentAmount, Frame::red)},
            QStringLiteral("تصحيحات التحصيل")));
        // Payments can be reversed without any settlement being reversed, so the note has a test
        // of its own. Its amount is embedded as left-to-right text because it stands in an Arabic
        // sentence, where its digits and currency code could otherwise change places.
        if (f->reversedSettlementCount > 0)
            payments->gap(6).add(Frame::textBox(QStringLiteral("تسويات معكوسة: ") +
                                                countText(f->reversedSettlementCount) + QStringLiteral(" • ") +
                                                leftToRightEmbedded(Texts::amount(f->reversedSettlementNetDue))));
        box->add(payments, 6);
    }
    box->add(Frame::visualBarCard({Frame::amountSegment(QStringLiteral("مستلم"), s.receivedAmount, Frame::green),
                                   Frame::amountSegment(QStringLiteral("متبقي"), s.outstandingAmount, Frame::amber)},
                                  QStringLiteral("التحصيل المالي")));
    // Skips an empty list as a whole, so that no heading stands without bars. The gap goes in
    // before the group and not after it, so a panel without rankings ends right at its last card.
    const auto ranking = [&](const QString &heading, const QList<AccountingPdfMoneyRankDatum> &data) {
        if (data.isEmpty())
            return;
        auto lines = group();
        lines->add(Frame::visualSubTitle(heading), 5);
        lines->add(Frame::moneyRankingBars(data));
        box->gap(8);
        box->add(lines);
    };
    ranking(QStringLiteral("أعلى نقاط البيع بالمبيعات"), visual.topPoints);
    ranking(QStringLiteral("قيمة المخزون حسب الباقة"), visual.topProfiles);
    return box;
}

PdfBlockPtr financialCorrectionBlock(const AccountingFinancialCorrectionCurrencySummary &f)
{
    auto box = Frame::box(QColor(0xFF, 0xF9, 0xEE), QColor(0xF0, 0xD6, 0xA4), 9);
    titledBox(box, f.currencyCode, true);
    // Puts a count and its amount into one value: 3 payments of 1250 rials in total read "3 •
    // 1,250 YER".
    const auto both = [](qint64 count, const Money &amount) {
        return countText(count) + QStringLiteral(" • ") + Texts::amount(amount);
    };
    box->add(Frame::keyValueRows(
        {{QStringLiteral("دفعات السداد المسجلة"), both(f.recordedPaymentCount, f.recordedPaymentAmount), true},
         {QStringLiteral("دفعات السداد الصافية"), both(f.netPaymentCount, f.netPaymentAmount), true},
         {QStringLiteral("السداد المعكوس"), both(f.reversedPaymentCount, f.reversedPaymentAmount), true},
         {QStringLiteral("التسويات المعكوسة"), both(f.reversedSettlementCount, f.reversedSettlementNetDue), true}},
        true));
    return box;
}

// Serves the rows of sales points and of profiles through the figures that both share. isPoint
// changes only the label of the commission row. Profile rows pass 0 for otherCurrency, which
// leaves the last row out.
PdfBlockPtr figuresBlock(const AccountingReportFigures &r, const QString &title, bool titleLeftToRight, bool isPoint,
                         qint64 otherCurrency)
{
    auto box = Frame::box(Qt::transparent, Frame::lightBorder, 9);
    titledBox(box, title, titleLeftToRight);
    QList<AccountingPdfKeyValue> rows{
        {QStringLiteral("الموزع"), countText(r.allocatedCount), false},
        {QStringLiteral("قيمة الموزع"), Texts::amount(r.allocatedValue), true},
        {QStringLiteral("مباع صافي"), countText(r.soldCount), false},
        {QStringLiteral("صافي المبيعات"), Texts::amount(r.grossAmount), true},
        {isPoint ? QStringLiteral("ربح النقطة") : QStringLiteral("العمولة"), Texts::amount(r.commissionAmount), true},
        {QStringLiteral("صافي الشبكة"), Texts::amount(r.networkNetAmount), true},
        {QStringLiteral("المتبقي"), countText(r.availableCount), false},
        {QStringLiteral("قيمة المتبقي"), Texts::amount(r.availableValue), true},
        {QStringLiteral("غير المصفى"), countText(r.unsettledCount), false},
        {QStringLiteral("صافي غير المصفى"), Texts::amount(r.unsettledNetAmount), true}};
    // Cards and sales of the point priced in another currency cannot be added
    // to its row; they are in their own currency's totals.
    if (otherCurrency > 0)
        rows.append({QStringLiteral("سجلات بعملة أخرى"),
                     countText(otherCurrency) + QStringLiteral(" (محسوبة في إجماليات عملتها)"), false});
    box->add(Frame::keyValueRows(rows, true));
    return box;
}

// record is null for a sale that was not reversed. It decides the colours, the pill and the extra
// rows, and it is only read here, not kept in the block.
PdfBlockPtr saleRow(const AccountingSaleCorrectionRecord *record, const QString &pointName, const VoucherSale &sale,
                    bool settled)
{
    auto box = record ? Frame::box(kReversedFill, kReversedBorder, 8) : Frame::box(Qt::white, Frame::lightBorder, 8);
    auto head = std::make_shared<PdfRowBlock>(8);
    head->flex(Frame::text(Frame::isolated(sale.username), 8.5, true, Qt::black, true, Qt::AlignRight, 1));
    // The reversal is tested first, so a reversed sale shows as reversed even when a settlement in
    // the report covers it.
    head->content(Frame::statusPill(record    ? QStringLiteral("معكوس")
                                    : settled ? QStringLiteral("مصفى")
                                              : QStringLiteral("غير مصفى")));
    box->add(head, 3);
    QList<AccountingPdfKeyValue> rows{{QStringLiteral("النقطة"), pointName, false},
                                      {QStringLiteral("الباقة"), sale.profileName, true},
                                      {QStringLiteral("وقت البيع"), Texts::dateTimeText(sale.soldAt), true},
                                      {QStringLiteral("الإجمالي"), Texts::amount(sale.grossAmount), true},
                                      {QStringLiteral("العمولة"), Texts::amount(sale.commissionAmount), true},
                                      {QStringLiteral("صافي الشبكة"), Texts::amount(sale.networkNetAmount), true}};
    // A reversal adds its reason, its time and whether the voucher went back into stock. rearm is
    // empty when it did not, so it has to be tested before its time is read.
    if (record) {
        rows.append({QStringLiteral("سبب العكس"), record->reversal.reason, false});
        rows.append({QStringLiteral("وقت العكس"), Texts::dateTimeText(record->reversal.reversedAt), true});
        rows.append(
            {QStringLiteral("حالة المخزون"),
             record->rearm ? QStringLiteral("أعيد للمخزون بعد تحقق RouterOS") : QStringLiteral("لم يعد للمخزون"),
             false});
        if (record->rearm)
            rows.append({QStringLiteral("وقت إعادة المخزون"), Texts::dateTimeText(record->rearm->rearmedAt), true});
    }
    rows.append({QStringLiteral("Sale ID"), recordNumberText(sale.id), true});
    box->add(Frame::keyValueRows(rows, true));
    return box;
}

// Takes received, outstanding and status from balance, and falls back to the amounts stored in the
// settlement when balance is null. All three must come from the same source, or the pill could
// contradict the rows below it.
PdfBlockPtr settlementRow(const SalesPointSettlementBalance *balance,
                          const QList<AccountingPaymentCorrectionRecord> &corrections, const QString &pointName,
                          const SalesPointSettlement &s)
{
    const Money received = balance ? balance->received : s.receivedAmount;
    const Money outstanding = balance ? balance->outstanding : s.outstandingAmount;
    QString status;
    // Without a balance only two states are told apart: an outstanding amount other than zero
    // reads as due, and zero reads as paid. The partial state can come only from a balance.
    if (balance)
        status = Texts::settlementStatusLabel(balance->status);
    else
        status = outstanding.minorUnits() != 0 ? QStringLiteral("مستحق") : QStringLiteral("مسدد");
    auto box = Frame::box(Qt::transparent, Frame::lightBorder, 8);
    auto head = std::make_shared<PdfRowBlock>(8);
    head->flex(Frame::text(Frame::isolated(pointName), 8.5, true, Qt::black, false, Qt::AlignRight, 1));
    head->content(Frame::statusPill(status));
    box->add(head, 3);
    QList<AccountingPdfKeyValue> rows{{QStringLiteral("الفترة"), period(s.periodStart, s.periodEnd), true},
                                      {QStringLiteral("المبيعات"), Texts::amount(s.grossSales), true},
                                      {QStringLiteral("العمولة"), Texts::amount(s.commissionAmount), true},
                                      {QStringLiteral("المستحق"), Texts::amount(s.networkNetDue), true},
                                      {QStringLiteral("المستلم"), Texts::amount(received), true},
                                      {QStringLiteral("المتبقي"), Texts::amount(outstanding), true}};
    if (!corrections.isEmpty()) {
        // A reversed payment in another currency than the settlement's cannot
        // be added to the total: it is counted apart instead of failing the report.
        qint64 total = 0;
        // For reversed payments of 500 YER, 700 YER and 10 USD on a rial settlement, total ends at
        // 1200 and counted at 2. The first row then shows all 3 payments with 1,200 YER, and the
        // second row says that 1 of them is not in the sum.
        int counted = 0;
        for (const AccountingPaymentCorrectionRecord &c : corrections) {
            if (c.payment.amount.isCompatible(s.networkNetDue)) {
                total += c.payment.amount.minorUnits();
                ++counted;
            }
        }
        rows.append({QStringLiteral("سداد معكوس"),
                     countText(corrections.size()) + QStringLiteral(" • ") +
                         Texts::amount(s.networkNetDue.withMinorUnits(total)),
                     true});
        if (counted < corrections.size())
            rows.append({QStringLiteral("سداد معكوس بعملة أخرى"),
                         countText(corrections.size() - counted) + QStringLiteral(" (غير مضاف إلى المجموع)"), false});
        // The list is not empty here, so first() is valid. It is the latest reversal only as long
        // as the input lists the payment corrections newest first; build() keeps their order when
        // it groups them.
        rows.append({QStringLiteral("آخر سبب عكس"), corrections.first().reversal.reason, false});
    }
    box->add(Frame::keyValueRows(rows, true));
    return box;
}

// Takes its amounts from the settlement inside the correction record and not from a balance, which
// is why the received amount is labelled as that of the closing.
PdfBlockPtr reversedSettlementRow(const AccountingSettlementCorrectionRecord &record, const QString &pointName)
{
    const SalesPointSettlement &s = record.settlement;
    auto box = Frame::box(kReversedFill, kReversedBorder, 8);
    auto head = std::make_shared<PdfRowBlock>(8);
    head->flex(Frame::text(Frame::isolated(pointName), 8.5, true, Qt::black, false, Qt::AlignRight, 1));
    head->content(Frame::statusPill(QStringLiteral("معكوسة")));
    box->add(head, 3);
    box->add(Frame::keyValueRows({{QStringLiteral("الفترة"), period(s.periodStart, s.periodEnd), true},
                                  {QStringLiteral("المبيعات"), Texts::amount(s.grossSales), true},
                                  {QStringLiteral("المستحق"), Texts::amount(s.networkNetDue), true},
                                  {QStringLiteral("المستلم وقت الإقفال"), Texts::amount(s.receivedAmount), true},
                                  {QStringLiteral("سبب العكس"), record.reversal.reason, false},
                                  {QStringLiteral("وقت العكس"), Texts::dateTimeText(record.reversal.reversedAt), true},
                                  {QStringLiteral("Settlement ID"), recordNumberText(s.id), true}},
                                 true));
    return box;
}

// The rate and the rial value are each optional, and a row is added only for what is there. An
// expense without a rial value is still listed, although it does not enter the expense total.
QList<AccountingPdfKeyValue> expenseRows(const NetworkExpense &e)
{
    QList<AccountingPdfKeyValue> rows{{QStringLiteral("اسم المصروف"), e.title, false},
                                      {QStringLiteral("المستفيد"), e.payee, false},
                                      {QStringLiteral("سبب الصرف"), e.reason, false},
                                      {QStringLiteral("المبلغ"), Texts::amount(e.amount), true}};
    if (e.exchangeRateToYer)
        rows.append({QStringLiteral("سعر الصرف"),
                     Texts::exchangeRateText(*e.exchangeRateToYer) + QStringLiteral(" YER / USD"), true});
    if (const auto yer = e.amountInYer())
        rows.append({QStringLiteral("المقابل بالريال اليمني"), Texts::amount(*yer), true});
    // An expense is kept by its day: no time of day to print.
    rows.append({QStringLiteral("التاريخ"), Texts::dateOnly(e.expenseDate), true});
    rows.append(
        {QStringLiteral("التكرار"),
         e.recurrence == NetworkExpenseRecurrence::monthly ? QStringLiteral("شهري") : QStringLiteral("غير متكرر"),
         false});
    return rows;
}

// Falls back to the id when the table has no name for it, so a record whose sales point is absent
// there still prints something to identify it by.
QString nameOf(const QHash<QString, QString> &names, const QString &id)
{
    const auto it = names.constFind(id);
    return it == names.constEnd() ? id : *it;
}

} // namespace

// Adds up rial amounts only. Sales and invoices in other currencies are left out and not
// converted, whereas an expense enters by its rial value if it has one. With nothing to add, each
// total is 0 YER.
FinancialReportFigures FinancialReportFigures::of(const FinancialReportPdfInput &in)
{
    const Money zero(0, QStringLiteral("YER"), 0);
    qint64 expenses = 0;
    for (const NetworkExpense &e : in.expenses) {
        // The value may be empty, so it is tested before isRial() reads it.
        if (const auto yer = e.amountInYer(); yer && isRial(*yer))
            expenses += yer->minorUnits();
    }
    qint64 income = 0;
    qint64 commissions = 0;
    for (const AccountingReportCurrencySummary &s : in.report.currencySummaries) {
        if (s.currencyCode == QLatin1String("YER") && s.decimalDigits == 0) {
            income += s.grossAmount.minorUnits();
            commissions += s.commissionAmount.minorUnits();
        }
    }
    // Voided invoices are skipped here and again in build() before the income blocks are made.
    // Both places must leave out the same invoices, or the total income in the net card would
    // differ from the one in the rial block.
    for (const VipInvoiceFigures &v : in.vipInvoices) {
        if (!v.voidedAt && isRial(v.amount))
            income += v.amount.minorUnits();
    }
    // The values go in by position, so their order has to follow the struct. With income 100000,
    // commissions 10000 and expenses 25000 the net is 65000, and it goes below zero when the costs
    // are higher. The count is compared as qsizetype and narrowed to int only after the limit has
    // bounded it.
    return {zero.withMinorUnits(expenses), zero.withMinorUnits(income), zero.withMinorUnits(commissions),
            zero.withMinorUnits(income - commissions - expenses),
            int(std::min<qsizetype>(in.filteredSales.size(), FinancialReportPdf::kMaxListedSales))};
}

// Expects the raw label, not the one prepared for printing. "2026-03-01 – 2026-03-31" becomes
// "2026-03-01_2026-03-31" in the name, but with the dash already turned into "-" it would become
// "2026-03-01_-_2026-03-31".
QString FinancialReportPdf::fileName(const QString &rangeLabel, const Timestamp &now)
{
    return Texts::reportFileName(rangeLabel, now);
}

QByteArray FinancialReportPdf::build(const FinancialReportPdfInput &in)
{
    const Timestamp generatedAt = in.generatedAt.toLocal();
    const FinancialReportFigures figures = FinancialReportFigures::of(in);
    const QString safeRange = Texts::pdfSafeText(in.rangeLabel);
    const AccountingReportResult &report = in.report;

    // Holds pointers into the input's own list, which stays unchanged during the call, so the
    // records are not copied. If a sale had two corrections, the later one in the list would
    // replace the earlier one.
    QHash<QString, const AccountingSaleCorrectionRecord *> correctionBySale;
    for (const AccountingSaleCorrectionRecord &r : in.corrections.saleCorrections)
        correctionBySale.insert(r.sale.id, &r);
    // A settlement can have several reversed payments, so they are grouped into lists that keep
    // the input order. A settlement without any later gets an empty list, which settlementRow()
    // takes as nothing to show.
    QHash<QString, QList<AccountingPaymentCorrectionRecord>> paymentCorrections;
    for (const AccountingPaymentCorrectionRecord &r : in.corrections.paymentCorrections)
        paymentCorrections[r.payment.settlementId].append(r);
    // Which of the listed sales a settlement covers: only those are looked
    // up among the settlements' sales.
    QSet<QString> settled;
    {
        QSet<QString> listed;
        listed.reserve(figures.listedSales);
        // listedSales is never more than the size of filteredSales, so the index stays in range.
        for (int i = 0; i < figures.listedSales; ++i)
            listed.insert(in.filteredSales[i].id);
        // Goes through the settlements' sale ids once instead of searching every settlement for
        // each listed sale. With 2 listed sales and a settlement of 5000, the set still ends with
        // at most 2 entries.
        for (const SalesPointSettlement &s : report.settlements) {
            for (const QString &id : s.saleIds) {
                if (listed.contains(id))
                    settled.insert(id);
            }
        }
    }

    // The callback captures the tables and figures above by reference, so it has to run before
    // build() returns. It writes only to body.
    return Frame::render(
        QStringLiteral("التقرير المالي - ") + safeRange, Frame::a4(22, 26, 22, 30), generatedAt,
        [&](PdfFlowLayout &body) {
            body.add(Frame::documentHeader(QStringLiteral("التقرير المالي"),
                                           QStringLiteral("حركة المبيعات والمخزون والتسويات"), generatedAt),
                     12);
            body.add(filterSummary(report.filters.range().end().has_value(), in.pointLabel, in.profileLabel, safeRange),
                     12);

            body.add(Frame::sectionTitle(QStringLiteral("التحليل المرئي")), 6, true);
            // With an empty list the loop below makes no pass, so a box says so in its place.
            // Other listing sections further down follow the same pattern.
            if (report.currencySummaries.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد بيانات كافية للرسم ضمن الفلاتر الحالية.")), 12);
            // A panel taller than what is left of the page begins there and
            // goes on over the page, between its cards.
            for (const AccountingPdfCurrencyVisual &v : AccountingPdfVisualsCalculator::financial(report)) {
                body.addBreakable(
                    visualBlock(
                        v, in.corrections.summaryForCurrency(v.summary.currencyCode, v.summary.decimalDigits),
                        in.corrections.financialSummaryForCurrency(v.summary.currencyCode, v.summary.decimalDigits)),
                    10);
            }

            body.gap(2);
            body.add(Frame::sectionTitle(QStringLiteral("إجماليات العملات")), 6, true);
            // A currency that only VIP invoices bring has its block too, its
            // voucher figures 0, as on the screen.
            QList<VipInvoiceFigures> invoices;
            for (const VipInvoiceFigures &v : in.vipInvoices) {
                if (!v.voidedAt)
                    invoices.append(v);
            }
            const QList<AccountingIncomeEntry> incomes =
                AccountingReportPanels::incomeByCurrency(report.currencySummaries, in.corrections, {}, invoices);
            if (incomes.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد حركة مالية ضمن الفلاتر الحالية.")), 8);
            for (const AccountingIncomeEntry &income : incomes)
                body.add(currencySummaryBlock(income), 8);
            // Without any expense in rials there is nothing to deduct, and the card is left out
            // even when there is rial income.
            if (figures.yerExpenseTotal.minorUnits() > 0) {
                // In a card of its own, as every other figure block, so a wrapped label stays inside it.
                // Every figure the net is made of stands above it: the rial
                // total income, the commissions and the expenses.
                auto box = Frame::box(Qt::transparent, Frame::lightBorder, 8);
                box->add(Frame::keyValueRows(
                    {{QStringLiteral("الدخل الإجمالي"), Texts::amount(figures.yerTotalIncome), true},
                     {QStringLiteral("عمولات النقاط"), Texts::amount(figures.yerCommissions), true},
                     {QStringLiteral("مصروفات الشبكة المحوّلة إلى الريال"), Texts::amount(figures.yerExpenseTotal),
                      true},
                     {QStringLiteral("صافي دخل الشبكة بعد العمولات والمصروفات"), Texts::amount(figures.netYerIncome),
                      true}}));
                body.add(box, 8);
            }

            body.gap(4);
            body.add(Frame::sectionTitle(QStringLiteral("مصروفات الشبكة")), 6, true);
            if (in.expenses.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد مصروفات ضمن الفترة.")), 12);
            for (const NetworkExpense &e : in.expenses) {
                auto box = Frame::box(Qt::transparent, Frame::lightBorder, 8);
                box->add(Frame::keyValueRows(expenseRows(e), true));
                body.add(box, 6);
            }

            // Looks ahead over all currencies, so that the heading appears only if at least one
            // block will follow. The loop below repeats the test for each currency, and the two
            // conditions have to stay the same.
            bool anyFinancial = false;
            for (const AccountingFinancialCorrectionCurrencySummary &f : in.corrections.financialSummaries)
                anyFinancial = anyFinancial || f.reversedPaymentCount > 0 || f.reversedSettlementCount > 0;
            if (anyFinancial) {
                body.gap(6);
                body.add(Frame::sectionTitle(QStringLiteral("تصحيحات التحصيل والتسويات")), 6, true);
                for (const AccountingFinancialCorrectionCurrencySummary &f : in.corrections.financialSummaries) {
                    if (f.reversedPaymentCount > 0 || f.reversedSettlementCount > 0)
                        body.add(financialCorrectionBlock(f), 6);
                }
            }

            body.gap(6);
            body.add(Frame::sectionTitle(QStringLiteral("حسب نقطة البيع")), 6, true);
            if (report.pointRows.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد نقاط بيع ضمن الفلاتر.")), 6);
            for (const AccountingReportPointRow &row : report.pointRows)
                body.add(figuresBlock(row, Frame::isolated(row.point.name), false, true, row.otherCurrencyRecordCount),
                         6);

            body.gap(6);
            body.add(Frame::sectionTitle(QStringLiteral("حسب الباقة")), 6, true);
            if (report.profileRows.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد باقات ضمن الفلاتر.")), 6);
            // The currency code is part of the title so that two rows with the same profile name
            // in different currencies can be told apart.
            for (const AccountingReportProfileRow &row : report.profileRows)
                body.add(figuresBlock(row, Frame::isolated(row.profileName) + QStringLiteral(" • ") + row.currencyCode,
                                      true, false, 0),
                         6);

            body.gap(6);
            body.add(Frame::sectionTitle(QStringLiteral("سجل المبيعات")), 6, true);
            // An empty log gets a box, a shortened one gets a note with both counts, and a
            // complete one gets neither. The note speaks of the newest sales, which holds only if
            // filteredSales comes newest first, because the loop below takes them from the front.
            if (figures.listedSales == 0)
                body.add(Frame::emptyBox(QStringLiteral("لا توجد عمليات بيع ضمن الفترة.")), 6);
            else if (figures.listedSales < in.filteredSales.size())
                body.add(Frame::noteBox(QStringLiteral("تم تضمين أحدث ") + countText(figures.listedSales) +
                                        QStringLiteral(" عملية من أصل ") + countText(in.filteredSales.size()) +
                                        QStringLiteral(" عملية في ملف PDF لحماية الأداء. استخدم فترة أقصر لتصدير "
                                                       "بقية التفاصيل.")),
                         6);
            for (int i = 0; i < figures.listedSales; ++i) {
                const VoucherSale &sale = in.filteredSales[i];
                // Looking up a sale without a correction gives a null pointer, which saleRow()
                // reads as not reversed.
                body.add(saleRow(correctionBySale.value(sale.id), nameOf(in.pointNames, sale.salesPointId), sale,
                                 settled.contains(sale.id)),
                         5);
            }

            body.gap(6);
            body.add(Frame::sectionTitle(QStringLiteral("سجل التسويات")), 6, true);
            if (!report.includesSettlements) {
                body.add(Frame::noteBox(QStringLiteral("تم إخفاء مبالغ التسويات لأن الفلتر محدد على باقة واحدة بينما "
                                                       "التسوية الحالية تغطي نقطة البيع كاملة.")),
                         6);
                // Leaves the callback, not build(), so the pages laid out so far still become the
                // document. The list of settlements and the reversed settlements are both skipped.
                // A section added further down would be skipped as well, so one that does not
                // depend on settlements belongs above this test.
                return;
            }
            if (report.settlements.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد تسويات ضمن الفترة.")), 6);
            // The balance is passed on as a pointer without a test, because settlementRow() itself
            // handles a null one.
            for (const SalesPointSettlement &s : report.settlements)
                body.add(settlementRow(report.balanceFor(s.id), paymentCorrections.value(s.id),
                                       nameOf(in.pointNames, s.salesPointId), s),
                         5);
            // Like the section on payment corrections, this one has no text for the empty case:
            // heading and rows appear together or not at all.
            if (!in.corrections.settlementCorrections.isEmpty()) {
                body.gap(6);
                body.add(Frame::sectionTitle(QStringLiteral("التسويات المعكوسة")), 6, true);
                for (const AccountingSettlementCorrectionRecord &r : in.corrections.settlementCorrections)
                    body.add(reversedSettlementRow(r, nameOf(in.pointNames, r.settlement.salesPointId)), 5);
            }
        });
}

} // namespace corvane
