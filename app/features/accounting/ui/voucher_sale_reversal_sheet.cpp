/*
 * Builds the form that confirms undoing one card sale and hands the operator's reason back to the
 * caller. The constructor only supplies texts and the sale's figures; asking and waiting are left
 * to AccountingReasonSheet. The coroutine at the end turns the answer into a request, and the
 * caller has to carry out the reversal itself.
 */
#include "features/accounting/ui/voucher_sale_reversal_sheet.h"

#include "core/presentation/record_number.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"

namespace corvane {

// The note tells the operator that the original sale stays and that returning the card to stock is
// a separate step after a RouterOS check. Keep it in line with the restore service.
VoucherSaleReversalSheet::VoucherSaleReversalSheet(QWidget *over, const VoucherSale &sale, const QString &pointName)
    : AccountingReasonSheet(
          over, {.objectName = QStringLiteral("voucherSaleReversalSheet"),
                 .panelWidth = 680,
                 .title = QStringLiteral("عكس بيع الكرت"),
                 .subtitle = pointName,
                 .note = QStringLiteral(
                     "لن يُحذف سجل البيع الأصلي. سيُنشأ سجل عكس مستقل ويُستبعد البيع من الإجماليات المالية. إعادة الكرت "
                     "للمخزون خطوة منفصلة لا تتم إلا بعد تحقق RouterOS من عدم وجود استخدام يمنع الاسترجاع."),
                 .reasonLabel = QStringLiteral("سبب عكس بيع الكرت"),
                 .reasonHint = QStringLiteral("مثال: تم احتساب البيع بالخطأ أو يحتاج الكرت إلى تصحيح مالي"),
                 .confirmText = QStringLiteral("تأكيد عكس البيع"),
                 .requiredText = QStringLiteral("سبب عكس بيع الكرت مطلوب.")})
{
    addDetails({{QStringLiteral("اسم المستخدم"), sale.username, true},
                {QStringLiteral("الباقة"), sale.profileName, false},
                {QStringLiteral("تاريخ البيع"), accountingDateTimeText(sale.soldAt.toDateTime()), true},
                {QStringLiteral("إجمالي البيع"), accountingMoneyText(sale.grossAmount), true},
                {QStringLiteral("العمولة"), accountingMoneyText(sale.commissionAmount), true},
                {QStringLiteral("صافي الشبكة"), accountingMoneyText(sale.networkNetAmount), true}});
    // The card is named by its user name above: the sale's own number is enough.
    addIdentifier(QStringLiteral("رقم البيع"), recordNumberText(sale.id));
}

// Sale and point name come by value because the coroutine frame must own them while it is
// suspended.
QCoro::Task<std::optional<VoucherSaleReversalRequest>> showVoucherSaleReversalSheet(QWidget *over, VoucherSale sale,
                                                                                    QString pointName)
{
    if (!over)
        co_return std::nullopt;
    const std::optional<QString> reason =
        co_await AccountingReasonSheet::ask(new VoucherSaleReversalSheet(over, sale, pointName));
    // No reason gives the same empty result as a missing parent widget.
    if (!reason)
        co_return std::nullopt;
    co_return VoucherSaleReversalRequest{*reason};
}

} // namespace corvane
