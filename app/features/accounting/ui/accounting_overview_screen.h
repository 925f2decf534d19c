#pragma once

#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/ui/accounting_screen.h"

namespace corvane {

// The network's financial result per currency over all time: income from
// voucher sales and VIP invoices, commissions, expenses and profit or loss,
// with four operational counts and the way on to the points, reports and
// inventory.
class AccountingOverviewScreen : public AccountingScreen
{
    Q_OBJECT
public:
    explicit AccountingOverviewScreen(ProviderContainer &container, QWidget *parent = nullptr);

    QList<NetworkFinancialCurrencySummary> summaries() const;
    void open(const QString &screen, const QString &title);

protected:
    void refresh() override;
};

} // namespace corvane
