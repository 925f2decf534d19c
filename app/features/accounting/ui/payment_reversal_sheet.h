#pragma once

#include "core/presentation/widgets/ui/modal_sheet.h"
#include "features/accounting/money.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

class QPushButton;

namespace corvane {

class AccountingButtonPair;
class AccountingSheetHeader;
class AccountingSheetScroll;
class FormField;

// What the operator confirmed: why the payment is reversed (trimmed, never empty).
struct PaymentReversalRequest
{
    QString reason;
};

// The payment the sheet shows. The sheet knows nothing of who took it: a sales
// point's payment against a settlement or a VIP customer's payment alike.
struct PaymentReversalSubject
{
    QString title;     // "عكس سداد نقطة البيع", "عكس سداد VIP"
    QString partyName; // the point's or the customer's name
    Money amount = Money::zero(QStringLiteral("YER"), 0);
    QString methodLabel; // "نقدًا", "تحويل بنكي", "دفع إلكتروني", "أخرى"
    QDateTime paidAt;
    QString paymentId;
    QString reference; // shown only when not blank
};

// Asks for the reason of reversing one recorded payment. It writes nothing:
// the caller hands the reason to its own controller, which keeps the payment
// and records a separate reversal.
class PaymentReversalSheet : public ModalSheet
{
    Q_OBJECT
public:
    PaymentReversalSheet(QWidget *over, const PaymentReversalSubject &subject);

    FormField *reasonField() const { return m_reason; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    AccountingButtonPair *buttons() const { return m_buttons; }
    // The shown value of a detail tile by its label; empty when not shown.
    QString detailValue(const QString &label) const;

    // The confirm action: closes with the trimmed reason, or shows
    // "سبب عكس السداد مطلوب." and stays open.
    void submit();

Q_SIGNALS:
    void submitted(const PaymentReversalRequest &request);

private:
    AccountingSheetScroll *m_scroll = nullptr;
    FormField *m_reason;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    AccountingButtonPair *m_buttons;
};

// Opens the sheet over the window of `over` and gives the request, or nothing
// when the sheet was closed any other way than by confirming.
QCoro::Task<std::optional<PaymentReversalRequest>> showPaymentReversalSheet(QWidget *over,
                                                                            PaymentReversalSubject subject);

} // namespace corvane
