/*
 * Builds the account statement of one sales point from its summary and the stored settlements,
 * payments and reversals. The lists are first cut down to the summary's point, settlements are
 * sorted newest first and reversals are counted; only then is the page laid out. The totals and
 * charts come from the summary, while the history walks the stored settlements and looks up each
 * one's balance in the summary by id. Whether a matching reversal exists decides which figures a
 * settlement's block prints: those stored when it was closed, or the current ones.
 */
#include "features/accounting/pdf/sales_point_statement_pdf.h"

#include "core/presentation/record_number.h"
#include "core/pdf/pdf_flow_layout.h"
#include "core/presentation/display_text.h"
#include "features/accounting/pdf/accounting_pdf_frame.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/settlement_overlap_notice.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

using Frame = AccountingPdfFrame;
using Texts = AccountingPdfTexts;

// Stacks the chart of settlement states, the collected share of the total due and, only when there
// are any, the largest open balances. The counts and the ranking come from the calculated visual,
// the two totals straight from the summary.
PdfBlockPtr visualBlock(const AccountingPdfStatementVisual &visual, const SalesPointAccountSummary &summary)
{
    auto box = Frame::box(QColor(0xF7, 0xF9, 0xFC), Frame::lightBorder, 10);
    box->add(Frame::visualBarCard({Frame::countSegment(QStringLiteral("مسدد"), visual.paidSettlements, Frame::green),
                                   Frame::countSegment(QStringLiteral("جزئي"), visual.partialSettlements, Frame::amber),
                                   Frame::countSegment(QStringLiteral("مستحق"), visual.unpaidSettlements, Frame::red)},
                                  QStringLiteral("حالات التسويات")),
             8);
    box->add(Frame::balanceVisualBlock(summary.totalOutstanding, summary.totalReceived,
                                       QStringLiteral("التحصيل من إجمالي المستحق")));
    if (!visual.topOutstanding.isEmpty()) {
        box->gap(10);
        box->add(Frame::visualSubTitle(QStringLiteral("أكبر الأرصدة المفتوحة")), 5);
        box->add(Frame::moneyRankingBars(visual.topOutstanding));
    }
    return box;
}

// Builds the block of one settlement. The payments must already be those of this settlement, in
// the order to print, because they are neither filtered nor sorted here. The payment reversals may
// cover the whole point, as each payment is matched against them separately. The balance may be
// null when a reversal is given, and is ignored then.
PdfBlockPtr auditBlock(const SalesPointSettlementBalance *balance, const QList<SalesPointPaymentReversal> &reversals,
                       const QList<SalesPointPayment> &payments, const SalesPointSettlement &settlement,
                       const std::optional<SalesPointSettlementReversal> &reversal)
{
    auto box = reversal ? Frame::box(QColor(0xFF, 0xF8, 0xF8), QColor(0xE4, 0xA4, 0xA4), 10)
                        : Frame::box(Qt::white, QColor(0xC9, 0xD3, 0xE0), 10);
    // The default is the reversed label; it is replaced when a balance is given and there is no
    // reversal. The caller supplies a balance for every settlement that is not reversed, so the
    // default remains just for reversed ones.
    QString status = QStringLiteral("معكوس");
    if (!reversal && balance)
        status = Texts::settlementStatusLabel(balance->status);
    auto head = std::make_shared<PdfRowBlock>(8);
    head->flex(Frame::text(QStringLiteral("تسوية ") + leftToRightEmbedded(Texts::dateOnly(settlement.periodEnd)), 10,
                           true, Qt::black, false, Qt::AlignRight, 1));
    head->content(Frame::statusPill(status));
    box->add(head, 5);
    // A reversed settlement prints the amounts stored in its own record, under labels that say
    // they date from the closing. Otherwise the balance is used: with 400 stored as received and
    // 700 in the balance, a current settlement shows 700 and a reversed one 400. The labels below
    // test the same flag, so wording and figures have to change together.
    const bool reversed = reversal.has_value();
    const Money received = reversed || !balance ? settlement.receivedAmount : balance->received;
    const Money outstanding = reversed || !balance ? settlement.outstandingAmount : balance->outstanding;
    box->add(Frame::keyValueRows(
        {{QStringLiteral("الفترة"),
          Texts::dateOnly(settlement.periodStart) + QStringLiteral(" - ") + Texts::dateOnly(settlement.periodEnd),
          true},
         {reversed ? QStringLiteral("المستحق الأصلي") : QStringLiteral("المستحق"),
          Texts::amount(settlement.networkNetDue), true},
         {reversed ? QStringLiteral("المستلم عند الإقفال") : QStringLiteral("المستلم الحالي"), Texts::amount(received),
          true},
         {reversed ? QStringLiteral("المتبقي عند الإقفال") : QStringLiteral("المتبقي الحالي"),
          Texts::amount(outstanding), true},
         {QStringLiteral("المبيعات"), Texts::amount(settlement.grossSales), true},
         {QStringLiteral("العمولة"), Texts::amount(settlement.commissionAmount), true},
         {QStringLiteral("Settlement ID"), recordNumberText(settlement.id), true}},
        true));
    // Trimmed first, so that a note of spaces leaves no empty box.
    const QString note = settlement.note.trimmed();
    if (!note.isEmpty()) {
        box->gap(5);
        box->add(Frame::textBox(QStringLiteral("ملاحظة التصفية: ") + Frame::isolated(note)));
    }
    if (reversal) {
        box->gap(7);
        auto notice = Frame::box(QColor(0xFD, 0xEB, 0xEB), Qt::transparent, 8);
        notice->add(Frame::keyValueRows(
            {{QStringLiteral("حالة التدقيق"), QStringLiteral("هذه التسوية معكوسة ولا تدخل في الرصيد الحالي."), false},
             {QStringLiteral("سبب العكس"), reversal->reason, false},
             {QStringLiteral("تاريخ العكس"), Texts::dateTimeText(reversal->reversedAt), true}},
            true));
        box->add(notice);
    }
    if (!payments.isEmpty()) {
        box->gap(7);
        box->add(Frame::text(QStringLiteral("سجل الدفعات"), 9, true, Qt::black), 4);
        // The gap separates lines and is dropped after the last: three payments get gaps of 4, 4
        // and 0. A payment's reversal, if one matches, is passed along with it, so reversed
        // payments stay in the list.
        for (qsizetype i = 0; i < payments.size(); ++i)
            box->add(Frame::paymentAuditLine(payments[i], Frame::matchingPaymentReversal(payments[i], reversals)),
                     i + 1 < payments.size() ? 4 : 0);
    }
    return box;
}

} // namespace

QString SalesPointStatementPdf::fileName(const SalesPoint &point, const Timestamp &now)
{
    return Texts::statementFileName(point.name, now);
}

// All three conditions must hold. A reversal that names the right settlement but no longer matches
// its contents is passed over and the search goes on; if no other fits, the settlement is treated
// as not reversed.
std::optional<SalesPointSettlementReversal>
SalesPointStatementPdf::matchingSettlementReversal(const SalesPointSettlement &settlement,
                                                   const QList<SalesPointSettlementReversal> &reversals)
{
    for (const SalesPointSettlementReversal &r : reversals) {
        if (r.settlementId == settlement.id && r.salesPointId == settlement.salesPointId && r.matches(settlement))
            return r;
    }
    return std::nullopt;
}

// A strict order, as the sort requires: two settlements equal in all three fields give false both
// ways. The ids are compared as text, not as numbers, so with equal dates "9" comes before "10".
bool SalesPointStatementPdf::newerFirst(const SalesPointSettlement &a, const SalesPointSettlement &b)
{
    if (a.periodEnd != b.periodEnd)
        return a.periodEnd > b.periodEnd;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return QString::compare(a.id, b.id, Qt::CaseSensitive) > 0;
}

QByteArray SalesPointStatementPdf::build(const SalesPointStatementPdfInput &in)
{
    const Timestamp generatedAt = in.generatedAt.toLocal();
    const SalesPointAccountSummary &summary = in.summary;
    const SalesPoint &point = summary.point;

    QList<SalesPointSettlement> settlements;
    // Every list is filtered by the summary's point, so that records of other points can reach
    // neither the counts nor the history.
    for (const SalesPointSettlement &s : in.settlements) {
        if (s.salesPointId == point.id)
            settlements.append(s);
    }
    std::stable_sort(settlements.begin(), settlements.end(), newerFirst);
    // These keep the order of the input; they are sorted later, separately for each settlement.
    QList<SalesPointPayment> payments;
    for (const SalesPointPayment &p : in.payments) {
        if (p.salesPointId == point.id)
            payments.append(p);
    }
    QList<SalesPointPaymentReversal> paymentReversals;
    for (const SalesPointPaymentReversal &r : in.paymentReversals) {
        if (r.salesPointId == point.id)
            paymentReversals.append(r);
    }
    QList<SalesPointSettlementReversal> settlementReversals;
    for (const SalesPointSettlementReversal &r : in.settlementReversals) {
        if (r.salesPointId == point.id)
            settlementReversals.append(r);
    }
    // Holds pointers into the summary, not copies, which works because the input outlives this
    // call and is not changed during it. If an id occurred twice, the later entry would replace
    // the earlier one.
    QHash<QString, const SalesPointSettlementBalance *> balances;
    for (const SalesPointSettlementBalance &b : summary.settlements)
        balances.insert(b.settlement.id, &b);
    // Each match adds 1 and each miss 0. Counting goes over settlements rather than reversal
    // records, so a reversal that fits no listed settlement is not counted.
    int reversedSettlements = 0;
    for (const SalesPointSettlement &s : settlements)
        reversedSettlements += matchingSettlementReversal(s, settlementReversals).has_value();
    // Covers all payments of the point, including any whose settlement is not in the list and
    // which therefore do not appear in the history below.
    int reversedPayments = 0;
    for (const SalesPointPayment &p : payments)
        reversedPayments += Frame::matchingPaymentReversal(p, paymentReversals).has_value();

    return Frame::render(
        QStringLiteral("كشف حساب نقطة البيع - ") + point.name, Frame::a4(26, 28, 26, 30), generatedAt,
        [&](PdfFlowLayout &body) {
            body.add(Frame::documentHeader(QStringLiteral("كشف حساب نقطة البيع"), point.name, generatedAt), 14);
            body.add(Frame::pointIdentity(point), 14);
            body.add(Frame::sectionTitle(QStringLiteral("ملخص الحساب")), 7, true);
            // The figures for open and active records are taken from the summary; the two reversed
            // counts are the ones worked out above.
            body.add(Frame::metricGrid({
                         {QStringLiteral("إجمالي المستحق"), Texts::amount(summary.totalNetDue)},
                         {QStringLiteral("إجمالي المستلم"), Texts::amount(summary.totalReceived)},
                         {QStringLiteral("الرصيد المتبقي"), Texts::amount(summary.totalOutstanding)},
                         {QStringLiteral("التسويات المفتوحة"), QString::number(summary.openSettlementCount)},
                         {QStringLiteral("الدفعات الفعالة"), QString::number(summary.paymentCount)},
                         {QStringLiteral("التسويات الفعالة"), QString::number(summary.settlements.size())},
                         {QStringLiteral("تسويات معكوسة"), QString::number(reversedSettlements)},
                         {QStringLiteral("دفعات معكوسة"), QString::number(reversedPayments)},
                     }),
                     16);
            // Settlements that closed the same sales twice inflate the totals above: say which, and the remedy.
            // Each is named as its block below prints it: the day and the number.
            const QStringList overlaps = settlementOverlapNotices(
                summary.overlaps, [](const SalesPointSettlement &settlement, const SalesPointSettlement &) {
                    return QStringLiteral("دورة ") + leftToRightEmbedded(Texts::dateOnly(settlement.periodEnd)) +
                           QStringLiteral(" رقم ") + leftToRightEmbedded(recordNumberText(settlement.id));
                });
            // All notices go into a single box, joined by spaces, and without overlaps the box is
            // left out.
            if (!overlaps.isEmpty())
                body.add(
                    Frame::noteBox(settlementOverlapTitle() + QStringLiteral(": ") + overlaps.join(QLatin1Char(' '))),
                    14);
            body.add(Frame::sectionTitle(QStringLiteral("قراءة بصرية للحساب")), 7, true);
            body.add(visualBlock(AccountingPdfVisualsCalculator::statement(summary), summary), 16);
            body.add(Frame::sectionTitle(QStringLiteral("سجل التسويات والدفعات")), 7, true);
            // The return leaves just the callback: the sections added before it are still printed,
            // with this box in place of the history.
            if (settlements.isEmpty()) {
                body.add(Frame::emptyBox(QStringLiteral("لا توجد تسويات مسجلة لهذه النقطة.")));
                return;
            }
            for (const SalesPointSettlement &s : settlements) {
                const auto reversal = matchingSettlementReversal(s, settlementReversals);
                QList<SalesPointPayment> own;
                for (const SalesPointPayment &p : payments) {
                    if (p.settlementId == s.id)
                        own.append(p);
                }
                // Newest payment first; payments with the same time keep their input order because
                // the sort is stable.
                std::stable_sort(own.begin(), own.end(), [](const SalesPointPayment &a, const SalesPointPayment &b) {
                    return a.paidAt > b.paidAt;
                });
                // Null when the summary has no balance for this settlement.
                const SalesPointSettlementBalance *balance = balances.value(s.id);
                // Declared outside the condition because balance may point into it, and it must
                // last until the block has been built.
                std::optional<SalesPointSettlementBalance> computed;
                // A settlement that is neither reversed nor in the summary gets its balance
                // calculated here from its own payments and the point's payment reversals. A
                // reversed one needs none, since its block prints the stored amounts.
                if (!balance && !reversal) {
                    computed = SalesPointLedgerCalculator::settlementBalance(own, s, paymentReversals);
                    balance = &*computed;
                }
                body.add(auditBlock(reversal ? nullptr : balance, paymentReversals, own, s, reversal), 9);
            }
        });
}

} // namespace corvane
