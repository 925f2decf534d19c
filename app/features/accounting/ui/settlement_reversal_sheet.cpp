/*
 * Builds the confirmation for reversing a closed settlement and turns the answer into a request.
 * The constructor only hands texts and figures to the shared reason sheet; the coroutine opens it,
 * waits for the reason and passes it back. The reversal itself is not done here, so the caller has
 * to act on the returned request.
 */
#include "features/accounting/ui/settlement_reversal_sheet.h"

#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"

namespace corvane {

SettlementReversalSheet::SettlementReversalSheet(QWidget *over, const QString &pointName,
                                                 const SalesPointSettlement &settlement)
    : AccountingReasonSheet(
          over, {.objectName = QStringLiteral("settlementReversalSheet"),
                 .panelWidth = 680,
                 .title = QStringLiteral("عكس تسوية نقطة البيع"),
                 .subtitle = pointName,
                 .note = QStringLiteral("لن تُحذف التسوية الأصلية. سيُنشأ سجل عكس مستقل، وستعود مبيعات هذه الدورة إلى "
                                        "الحساب الجاري ويعاد احتساب المخزون والرصيد من آخر تسوية فعالة سابقة."),
                 .reasonLabel = QStringLiteral("سبب عكس التسوية"),
                 .reasonHint = QStringLiteral("مثال: تم إقفال الدورة بالخطأ أو تحتاج إعادة احتسابها"),
                 .confirmText = QStringLiteral("تأكيد عكس التسوية"),
                 .requiredText = QStringLiteral("سبب عكس التسوية مطلوب.")})
{
    // Only the sale count is worked out here, from the number of sale ids: three ids show as 3.
    // The money figures are taken from the settlement as they stand, without recomputing.
    addDetails(
        {{QStringLiteral("الفترة"),
          rangeText(accountingDateTimeText(settlement.periodStart.toDateTime()),
                    accountingDateTimeText(settlement.periodEnd.toDateTime())),
          false},
         {QStringLiteral("عدد المبيعات"), QString::number(settlement.saleIds.size()), true},
         {QStringLiteral("إجمالي المبيعات"), accountingMoneyText(settlement.grossSales), true},
         {QStringLiteral("عمولة نقطة البيع"), accountingMoneyText(settlement.commissionAmount), true},
         {QStringLiteral("صافي مستحق الشبكة"), accountingMoneyText(settlement.networkNetDue), true},
         {QStringLiteral("المستلم عند الإقفال"), accountingMoneyText(settlement.receivedAmount), true},
         {QStringLiteral("المتبقي عند الإقفال"), accountingMoneyText(settlement.outstandingAmount), true},
         {QStringLiteral("قيمة المخزون عند الإقفال"), accountingMoneyText(settlement.inventoryValueAtClose), true}},
        3, 300);
    addIdentifier(QStringLiteral("Settlement ID"), recordNumberText(settlement.id));
}

// Name and settlement are taken by value because the coroutine suspends while the sheet is open,
// and references could outlive the caller's objects.
QCoro::Task<std::optional<SettlementReversalRequest>> showSettlementReversalSheet(QWidget *over, QString pointName,
                                                                                  SalesPointSettlement settlement)
{
    if (!over)
        co_return std::nullopt;
    const std::optional<QString> reason =
        co_await AccountingReasonSheet::ask(new SettlementReversalSheet(over, pointName, settlement));
    // The caller gets the same nullopt here as for a null parent, so it cannot tell the two apart.
    if (!reason)
        co_return std::nullopt;
    // The reason goes out exactly as ask() returned it; it is not trimmed or checked for emptiness
    // again.
    co_return SettlementReversalRequest{*reason};
}

} // namespace corvane
