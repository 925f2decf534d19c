#pragma once

#include "features/vip/vip_customers_workflow.h"
#include "widgets/ui/modal_sheet.h"
#include "features/vip/vip_billing_models.h"

#include <QCoroTask>

#include <optional>

class QComboBox;
class QPushButton;

namespace corvane {

class FormField;

// Asks for one payment against one of the customer's open invoices. The
// amount is typed at the digits the invoice is stored with, so an amount kept
// with more digits than it is usually shown (OMR) can still be paid in full.
class VipPaymentEditor : public ModalSheet
{
    Q_OBJECT
public:
    VipPaymentEditor(QWidget *over, QList<VipInvoiceBalance> invoices);
    static QCoro::Task<std::optional<VipPaymentInput>> run(QWidget *over, QList<VipInvoiceBalance> invoices);

    QComboBox *invoiceBox() const { return m_invoiceBox; }
    FormField *amountField() const { return m_amount; }
    FormField *referenceField() const { return m_reference; }
    QComboBox *methodBox() const { return m_methodBox; }
    QPushButton *saveButton() const { return m_save; }
    const std::optional<VipPaymentInput> &result() const { return m_result; }
    void selectInvoice(int index);
    bool submit();

    // The digits an amount of `money` is typed with: its stored digits, at
    // least the currency's display digits.
    static int typingDigits(const Money &money);

Q_SIGNALS:
    void noticeShown(const QString &text);

private:
    QList<VipInvoiceBalance> m_invoices;
    int m_selected = 0;
    QComboBox *m_invoiceBox;
    FormField *m_amount;
    QComboBox *m_methodBox;
    FormField *m_reference;
    FormField *m_note;
    QPushButton *m_save;
    std::optional<VipPaymentInput> m_result;
};

} // namespace corvane
