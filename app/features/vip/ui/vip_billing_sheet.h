#pragma once

#include "core/lifetime_scope.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_customer.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QComboBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ProviderContainer;
class VipBillingController;
class VipCustomersWorkflow;
struct WorkflowOutcome;

// The account of one VIP customer: what it owes per currency, the account
// currency, renewal (which invoices it), payments, reversals, a WhatsApp
// payment reminder and the history of renewals, invoices and payments. The
// flows run in the VIP workflow; the sheet asks and shows.
class VipBillingSheet : public ModalSheet
{
    Q_OBJECT
public:
    VipBillingSheet(QWidget *over, ProviderContainer &container, VipCustomersWorkflow &workflow, VipCustomer customer);
    ~VipBillingSheet() override;
    // Opens the sheet and completes when it closes.
    static QCoro::Task<void> show(QWidget *over, ProviderContainer &container, VipCustomersWorkflow &workflow,
                                  VipCustomer customer);

    QComboBox *currencyBox() const { return m_currencyBox; }
    QPushButton *renewButton() const { return m_renew; }
    QPushButton *payButton() const { return m_pay; }
    QPushButton *reminderButton() const { return m_reminder; }
    const QString &currencyCode() const { return m_currencyCode; }
    bool isBusy() const { return m_busy; }
    // Reversal buttons of the timeline by payment id.
    QPushButton *reversalButton(const QString &paymentId) const;

    QCoro::Task<void> changeCurrency(QString code);
    QCoro::Task<void> renew();
    QCoro::Task<void> pay();
    QCoro::Task<void> reversePayment(VipPayment payment);
    void sendPaymentReminder();

    // "مرحبًا <name>، يوجد مبلغ مستحق <amounts> مقابل تجديد اشتراك الإنترنت للكرت <card>. شكرًا لك."
    static QString paymentReminderText(const VipCustomer &customer, const QList<VipCurrencyBalance> &balances);

Q_SIGNALS:
    void messageShown(const QString &text);
    void actionFinished();

private:
    void rebuild();
    void message(const QString &text);
    void notify(const WorkflowOutcome &outcome);
    VipCustomer currentCustomer() const;

    ProviderContainer &m_container;
    VipCustomer m_customer;
    QList<QVariantMap> m_profiles;
    std::shared_ptr<VipBillingController> m_billing;
    QPointer<VipCustomersWorkflow> m_workflow;
    QString m_currencyCode;
    bool m_busy = false;
    QComboBox *m_currencyBox = nullptr;
    QPushButton *m_renew = nullptr;
    QPushButton *m_pay = nullptr;
    QPushButton *m_reminder = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QHash<QString, QPushButton *> m_reversalButtons;
    // Ends the sheet's questions and steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
