#pragma once

#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/ui/accounting_screen.h"

#include <QCoroTask>

class QToolButton;

namespace corvane {

// The account statement of one sales point: what it owes for its closed
// cycles, what was received and what remains, every settlement newest first
// with its payments and reversals. Records payments, reverses settlements and
// payments, and opens the statement, receipt and close-out documents.
class SalesPointStatementScreen : public AccountingScreen
{
    Q_OBJECT
public:
    SalesPointStatementScreen(ProviderContainer &container, QString salesPointId, QWidget *parent = nullptr);

    const QString &salesPointId() const { return m_salesPointId; }
    QToolButton *pdfAction() const { return m_pdf; }

    // Newest first: later periodEnd, then later createdAt, then the greater id.
    static bool newerSettlement(const SalesPointSettlement &a, const SalesPointSettlement &b);

    QCoro::Task<void> recordPayment(SalesPointSettlementBalance balance);
    QCoro::Task<void> reverseSettlement(SalesPointSettlement settlement);
    QCoro::Task<void> reversePayment(SalesPointPayment payment);
    void openStatementPdf();
    void openPaymentReceipt(const SalesPointPayment &payment, const SalesPointSettlement &settlement);
    void openCloseoutPdf(const SalesPointSettlement &settlement, const QList<SalesPointPayment> &payments);

protected:
    void refresh() override;

private:
    QWidget *settlementCard(const SalesPoint &point, const SalesPointSettlement &settlement,
                            const SalesPointSettlementBalance &balance, const QList<SalesPointPayment> &linked,
                            bool reversalAllowed);
    QString m_salesPointId;
    QToolButton *m_pdf = nullptr;
};

} // namespace corvane
