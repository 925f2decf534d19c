/*
 * Fills a ready-made reason sheet with the wording and details of one payment that is to be
 * reversed. The base class does the asking; the constructor only passes it the texts and adds the
 * payment's facts, and showPaymentReversalSheet() wraps the returned reason into a request.
 */
#include "features/accounting/ui/payment_reversal_sheet.h"

#include "core/presentation/record_number.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"

namespace corvane {

PaymentReversalSheet::PaymentReversalSheet(QWidget *over, const PaymentReversalSubject &subject)
    : AccountingReasonSheet(over, {.objectName = QStringLiteral("paymentReversalSheet"),
                                   .panelWidth = 620,
                                   .title = subject.title,
                                   .subtitle = subject.partyName,
                                   .note = QStringLiteral("لن يتم حذف السداد الأصلي. سيُنشأ سجل عكس مستقل ويُعاد حساب "
                                                          "الرصيد مع الاحتفاظ بالتاريخ المالي كاملًا."),
                                   .reasonLabel = QStringLiteral("سبب عكس السداد"),
                                   .reasonHint = QStringLiteral("مثال: سداد مكرر أو تم تسجيله على الحساب الخطأ"),
                                   .confirmText = QStringLiteral("تأكيد عكس السداد"),
                                   .requiredText = QStringLiteral("سبب عكس السداد مطلوب.")})
{
    QList<std::tuple<QString, QString, bool>> tiles = {
        {QStringLiteral("المبلغ"), accountingMoneyText(subject.amount), true},
        {QStringLiteral("طريقة السداد"), subject.methodLabel, false},
        {QStringLiteral("تاريخ السداد"), accountingDateTimeText(subject.paidAt), true},
    };
    // The trimmed text is both tested and shown, so a reference made only of spaces adds no tile.
    const QString reference = subject.reference.trimmed();
    if (!reference.isEmpty())
        tiles.append({QStringLiteral("المرجع"), reference, true});
    // The tiles go in as one list, so the optional reference has to be appended before this call.
    addDetails(tiles);
    addIdentifier(QStringLiteral("رقم السداد"), recordNumberText(subject.paymentId), QStringLiteral("paymentId"));
}

// Takes the subject by value, so the coroutine holds its own copy and the caller's may go away
// while the sheet is open. A null `over` gives an empty result without creating a sheet.
QCoro::Task<std::optional<PaymentReversalRequest>> showPaymentReversalSheet(QWidget *over,
                                                                            PaymentReversalSubject subject)
{
    if (!over)
        co_return std::nullopt;
    const std::optional<QString> reason = co_await AccountingReasonSheet::ask(new PaymentReversalSheet(over, subject));
    if (!reason)
        co_return std::nullopt;
    co_return PaymentReversalRequest{*reason};
}

} // namespace corvane
