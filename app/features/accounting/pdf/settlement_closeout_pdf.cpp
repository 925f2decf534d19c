/*
 * Lays out one closed settlement as an A4 PDF in two layers: figures read straight from the
 * settlement record, then figures worked out from the payments, reversals and sales passed with
 * it. The derived layer is computed once, before rendering starts, by picking the settlement's own
 * records out of the wider input lists and handing them to the ledger and correction calculators.
 * The layout callback then reads both layers and adds blocks from top to bottom, so the order of
 * the add calls is the order on paper. The two layers stay apart on purpose: a payment or reversal
 * made after the close changes the second and leaves the first as it was.
 */
#include "features/accounting/pdf/settlement_closeout_pdf.h"

#include "core/presentation/record_number.h"
#include "core/pdf/pdf_flow_layout.h"
#include "features/accounting/pdf/accounting_pdf_frame.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

using Frame = AccountingPdfFrame;
using Texts = AccountingPdfTexts;

// Takes its four amounts from the settlement itself, so this drawing stays put when payments
// arrive later. build draws a second balance block from the recomputed balance; swapping the
// sources would make the two say the same thing.
PdfBlockPtr visualBlock(const SalesPointSettlement &s)
{
    auto box = Frame::box(QColor(0xF7, 0xF9, 0xFC), Frame::lightBorder, 10);
    box->add(Frame::visualBarCard(
                 {Frame::amountSegment(QStringLiteral("عمولة نقطة البيع"), s.commissionAmount, Frame::amber),
                  Frame::amountSegment(QStringLiteral("صافي الشبكة"), s.networkNetDue, Frame::blue)},
                 QStringLiteral("توزيع إجمالي المبيعات")),
             8);
    box->add(Frame::balanceVisualBlock(s.outstandingAmount, s.receivedAmount,
                                       QStringLiteral("الرصيد كما كان عند لحظة الإقفال")));
    return box;
}

// One boxed row per profile snapshot. The rows are separate boxes, not a table, so their columns
// line up because the same 4, 2 and 3 go to flex for name, quantity and value; change them here
// for the whole list at once.
PdfBlockPtr snapshotRow(const SettlementProfileSnapshot &snapshot)
{
    auto box = Frame::box(Qt::transparent, Frame::lightBorder, 8);
    auto row = std::make_shared<PdfRowBlock>(8);
    // The fallback label covers an empty name; a name of blanks is not empty and prints as it is.
    row->flex(Frame::text(snapshot.profileName.isEmpty() ? QStringLiteral("باقة بدون اسم")
                                                         : Frame::isolated(snapshot.profileName),
                          8.5, true, Qt::black, false, Qt::AlignRight, 1),
              4);
    row->flex(
        Frame::text(QString::number(snapshot.remainingQuantity), 8.5, false, Qt::black, true, Qt::AlignHCenter, 1), 2);
    row->flex(Frame::text(Texts::amount(snapshot.remainingValue), 8.5, true, Qt::black, true, Qt::AlignLeft, 1), 3);
    box->add(row);
    return box;
}

// The optional rearm decides both the pill in the head and the closing rows, so the two must be
// tested the same way or a card could say restored above and waiting below.
PdfBlockPtr saleCorrectionRow(const AccountingSaleCorrectionRecord &record)
{
    auto box = Frame::box(QColor(0xFF, 0xF9, 0xF2), QColor(0xEB, 0xCB, 0x9B), 9);
    auto head = std::make_shared<PdfRowBlock>(8);
    head->flex(Frame::text(Frame::isolated(record.sale.username), 9, true, Qt::black, true, Qt::AlignRight, 1));
    head->content(Frame::statusPill(record.rearm ? QStringLiteral("مخزون مستعاد") : QStringLiteral("بانتظار المخزون")));
    box->add(head, 4);
    QList<AccountingPdfKeyValue> rows{
        {QStringLiteral("الباقة"), record.sale.profileName, true},
        {QStringLiteral("وقت البيع الأصلي"), Texts::dateTimeText(record.sale.soldAt), true},
        {QStringLiteral("قيمة البيع الأصلية"), Texts::amount(record.sale.grossAmount), true},
        {QStringLiteral("صافي الشبكة الأصلي"), Texts::amount(record.sale.networkNetAmount), true},
        {QStringLiteral("سبب عكس البيع"), record.reversal.reason, false},
        {QStringLiteral("وقت عكس البيع"), Texts::dateTimeText(record.reversal.reversedAt), true},
        {QStringLiteral("Sale ID"), recordNumberText(record.sale.id), true}};
    // rearm is also empty when a re-arm record exists but does not match the reversal and the
    // sale, because the calculator drops it; such a sale prints as not yet returned.
    if (!record.rearm) {
        rows.append({QStringLiteral("حالة المخزون"), QStringLiteral("لم يسجل إرجاع للمخزون بعد"), false});
    } else {
        const VoucherStockRearm &r = *record.rearm;
        rows.append({QStringLiteral("وقت إعادة المخزون"), Texts::dateTimeText(r.rearmedAt), true});
        rows.append({QStringLiteral("تحقق RouterOS"),
                     Texts::dateTimeText(r.routerVerifiedAt) + QStringLiteral(" • ") + r.verificationText(), true});
    }
    box->add(Frame::keyValueRows(rows, true));
    return box;
}

} // namespace

// The id as last key gives payments with different ids a fixed order even when both times are
// equal, which std::sort needs here since it does not keep the input order of ties. Ids compare as
// text: "a10" comes before "a2", because '1' is less than '2'.
bool SettlementCloseoutPdf::olderFirst(const SalesPointPayment &a, const SalesPointPayment &b)
{
    if (a.paidAt != b.paidAt)
        return a.paidAt < b.paidAt;
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return QString::compare(a.id, b.id, Qt::CaseSensitive) < 0;
}

QString SettlementCloseoutPdf::fileName(const SalesPoint &point, const SalesPointSettlement &settlement)
{
    return Texts::settlementCloseoutFileName(point.name, settlement.id);
}

// Narrows the input to this settlement in two ways: payments by the ids they carry, sale
// corrections by the settlement's list of sale ids. Both lists end up oldest first, and the counts
// are taken from the narrowed lists, so they agree with the rows build prints.
SettlementCloseoutFigures SettlementCloseoutFigures::of(const SettlementCloseoutPdfInput &in)
{
    const SalesPointSettlement &s = in.settlement;
    QList<SalesPointPayment> payments;
    // Both ids must agree; a payment that names the settlement but another sales point is left
    // out.
    for (const SalesPointPayment &p : in.payments) {
        if (p.salesPointId == s.salesPointId && p.settlementId == s.id)
            payments.append(p);
    }
    std::sort(payments.begin(), payments.end(), SettlementCloseoutPdf::olderFirst);
    // Filled by position, so the values must follow the field order of the struct in the header.
    // The counts and texts start empty and are set below.
    SettlementCloseoutFigures f{
        payments, SalesPointLedgerCalculator::settlementBalance(payments, s, in.paymentReversals), 0, {}, {}, 0, 0};
    // has_value() adds 0 or 1: three payments of which one has a matching reversal give 1.
    for (const SalesPointPayment &p : payments)
        f.reversedPaymentCount += Frame::matchingPaymentReversal(p, in.paymentReversals).has_value();
    // A reversed settlement shows as reversed whatever its balance says. The balance itself is not
    // touched by this, and in.reversal is taken as given, without a check against the settlement.
    f.statusText = in.reversal ? QStringLiteral("معكوس") : Texts::settlementStatusLabel(f.balance.status);

    // Payments and settlements stay empty in this input, so the financial part of the calculator
    // yields nothing. Which sales belong to the cycle is decided by id below, not by date, hence
    // the open range.
    AccountingCorrectionAnalyticsCalculator::Input analytics;
    analytics.filters = AccountingReportFilters(AccountingReportRange::open(), s.salesPointId);
    analytics.saleReversals = in.saleReversals;
    analytics.sales = in.sales;
    analytics.rearms = in.stockRearms;
    // The calculator answers for the whole sales point, other cycles included. With saleIds s1 and
    // s2, corrections of s1 and s4 leave just s1.
    const QSet<QString> cycle(s.saleIds.cbegin(), s.saleIds.cend());
    for (const AccountingSaleCorrectionRecord &r :
         AccountingCorrectionAnalyticsCalculator::build(analytics).saleCorrections) {
        if (cycle.contains(r.sale.id))
            f.saleCorrections.append(r);
    }
    // The calculator returns newest reversal first, the reverse of what is printed. Sales reversed
    // at the same moment keep the calculator's order, latest soldAt first.
    std::stable_sort(f.saleCorrections.begin(), f.saleCorrections.end(),
                     [](const AccountingSaleCorrectionRecord &a, const AccountingSaleCorrectionRecord &b) {
                         return a.reversal.reversedAt < b.reversal.reversedAt;
                     });
    // The conditional picks which counter to raise, so rearmedCount and waitingCount add up to the
    // number of corrections.
    for (const AccountingSaleCorrectionRecord &r : f.saleCorrections)
        (r.rearm ? f.rearmedCount : f.waitingCount)++;
    return f;
}

// The layout callback captures the locals by reference, so it is usable just while build runs. The
// figures are computed before render and not inside it, which keeps the callback to pure layout.
QByteArray SettlementCloseoutPdf::build(const SettlementCloseoutPdfInput &in)
{
    const Timestamp generatedAt = in.generatedAt.toLocal();
    const SalesPointSettlement &s = in.settlement;
    const SettlementCloseoutFigures f = SettlementCloseoutFigures::of(in);
    return Frame::render(
        QStringLiteral("محضر إقفال وتسوية نقطة البيع - ") + in.point.name, Frame::a4(26, 28, 26, 30), generatedAt,
        [&](PdfFlowLayout &body) {
            body.add(Frame::documentHeader(QStringLiteral("محضر إقفال وتسوية نقطة البيع"), in.point.name, generatedAt),
                     12);
            body.add(Frame::pointIdentity(in.point), 12);
            body.add(Frame::sectionTitle(QStringLiteral("لقطة الإقفال الأصلية")), 6, true);
            // Every value here comes from the settlement. The sales count is the size of saleIds,
            // so a sale reversed after the close is still counted here and appears again under the
            // later corrections.
            body.add(Frame::metricGrid({
                         {QStringLiteral("إجمالي المبيعات"), Texts::amount(s.grossSales)},
                         {QStringLiteral("العمولة"), Texts::amount(s.commissionAmount)},
                         {QStringLiteral("صافي مستحق الشبكة"), Texts::amount(s.networkNetDue)},
                         {QStringLiteral("المستلم عند الإقفال"), Texts::amount(s.receivedAmount)},
                         {QStringLiteral("المتبقي عند الإقفال"), Texts::amount(s.outstandingAmount)},
                         {QStringLiteral("قيمة المخزون عند الإقفال"), Texts::amount(s.inventoryValueAtClose)},
                         {QStringLiteral("عدد المبيعات"), QString::number(s.saleIds.size())},
                         {QStringLiteral("عدد الباقات"), QString::number(s.profileSnapshots.size())},
                     }),
                     12);
            body.add(Frame::sectionTitle(QStringLiteral("القراءة البصرية للإقفال")), 6, true);
            body.add(visualBlock(s), 12);
            body.add(Frame::sectionTitle(QStringLiteral("بيانات التسوية")), 6, true);
            body.add(Frame::keyValueRows(
                         {{QStringLiteral("فترة التسوية"),
                           Texts::dateOnly(s.periodStart) + QStringLiteral(" - ") + Texts::dateOnly(s.periodEnd), true},
                          {QStringLiteral("تاريخ الإقفال"), Texts::dateTimeText(s.createdAt), true},
                          {QStringLiteral("Settlement ID"), recordNumberText(s.id), true}}),
                     8);
            // A note of blanks alone prints no box.
            if (!s.note.trimmed().isEmpty())
                body.add(Frame::textBox(QStringLiteral("ملاحظة التصفية: ") + Frame::isolated(s.note.trimmed())), 8);
            body.gap(4);
            body.add(Frame::sectionTitle(QStringLiteral("لقطة المخزون عند الإقفال")), 6, true);
            if (s.profileSnapshots.isEmpty())
                body.add(Frame::emptyBox(QStringLiteral("لا توجد تفاصيل باقات محفوظة في لقطة هذه التسوية.")), 12);
            // The spacing is 4 between rows and 12 after the last: three snapshots get 4, 4 and
            // 12. The payment rows further down follow the same pattern.
            for (qsizetype i = 0; i < s.profileSnapshots.size(); ++i)
                body.add(snapshotRow(s.profileSnapshots[i]), i + 1 < s.profileSnapshots.size() ? 4 : 12);
            body.add(Frame::sectionTitle(QStringLiteral("الحالة الحالية بعد التصحيحات")), 6, true);
            // The three counts come by separate routes: the filtered list, the payments the ledger
            // calculator kept in its balance, and the matched reversals. None is found by
            // subtracting the others.
            body.add(Frame::metricGrid({
                         {QStringLiteral("دفعات السداد المسجلة"), QString::number(f.payments.size())},
                         {QStringLiteral("دفعات السداد الفعالة"), QString::number(f.balance.payments.size())},
                         {QStringLiteral("دفعات السداد المعكوسة"), QString::number(f.reversedPaymentCount)},
                         {QStringLiteral("الحالة الحالية"), f.statusText},
                     }),
                     8);
            // The balance takes in payment reversals but not a reversal of the settlement, so with
            // one present the title says that the figures stand for the time before it.
            body.add(Frame::balanceVisualBlock(f.balance.outstanding, f.balance.received,
                                               in.reversal ? QStringLiteral("حالة السداد قبل عكس التسوية")
                                                           : QStringLiteral("الحالة الحالية بعد جميع حركات السداد")),
                     12);
            body.add(Frame::sectionTitle(QStringLiteral("سجل السداد والتصحيحات")), 6, true);
            // No separate payments does not mean nothing was paid: money received at the close
            // sits in the snapshot, and the first text says so when that amount is above zero.
            if (f.payments.isEmpty()) {
                body.add(Frame::noteBox(
                             s.receivedAmount.minorUnits() > 0
                                 ? QStringLiteral("لم تسجل دفعات مستقلة بعد الإقفال؛ المبلغ المستلم محفوظ داخل لقطة "
                                                  "التسوية الأصلية.")
                                 : QStringLiteral("لم تسجل أي دفعات مستقلة لهذه التسوية حتى وقت إنشاء المحضر.")),
                         12);
            }
            // The reversal is looked up again because the figures keep a count and not the pairs.
            // Using the same lookup and list as the count keeps the marked lines equal to it.
            for (qsizetype i = 0; i < f.payments.size(); ++i) {
                const SalesPointPayment &p = f.payments[i];
                body.add(Frame::paymentAuditLine(p, Frame::matchingPaymentReversal(p, in.paymentReversals)),
                         i + 1 < f.payments.size() ? 4 : 12);
            }
            if (in.reversal)
                body.add(Frame::reversalNotice(
                             QStringLiteral("تم عكس هذه التسوية لاحقًا"),
                             QStringLiteral("يبقى هذا المحضر توثيقًا للقيم الأصلية عند الإقفال. عملية العكس لا تعيد "
                                            "كتابة المبيعات أوالعمولة أوالمخزون المحفوظ في لقطة التسوية."),
                             in.reversal->reason, in.reversal->reversedAt, 10),
                         12);
            // Without corrections the whole section goes, heading included, instead of showing
            // zeros.
            if (!f.saleCorrections.isEmpty()) {
                body.add(Frame::sectionTitle(QStringLiteral("تصحيحات المبيعات اللاحقة للإقفال")), 6, true);
                body.add(Frame::metricGrid({
                             {QStringLiteral("مبيعات معكوسة"), QString::number(f.saleCorrections.size())},
                             {QStringLiteral("أعيدت للمخزون"), QString::number(f.rearmedCount)},
                             {QStringLiteral("بانتظار إعادة المخزون"), QString::number(f.waitingCount)},
                         }),
                         8);
                for (const AccountingSaleCorrectionRecord &r : f.saleCorrections)
                    body.add(saleCorrectionRow(r), 6);
            }
            // The signatures close what stands above them: never alone on a page.
            body.keepLastWithNext();
            // The block tied to the signatures differs with the data: a payment line, the empty
            // note, the reversal notice or a sale card. The tie is therefore set once, after the
            // last of them and before this gap.
            body.gap(20);
            body.add(Frame::signatureRows());
        });
}

} // namespace corvane
