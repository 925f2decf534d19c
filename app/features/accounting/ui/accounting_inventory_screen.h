#pragma once

#include "features/accounting/accounting_ledger_calculator.h"
#include "features/accounting/ui/accounting_screen.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace corvane {

// A circular gauge of the stock left in a cycle: the arc fills the share,
// the centre writes it ("66.7%", "—" when there is no base).
class InventoryRing : public QWidget
{
    Q_OBJECT
public:
    InventoryRing(std::optional<double> percent, int size, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_percent;
    int m_size;
};

// Stock-taking of the sales points: the network totals per currency, then per
// point its remaining stock, the current cycle's money, a ring per profile,
// its latest settlements; the only place where a point's cycle is closed.
class AccountingInventoryScreen : public AccountingScreen
{
    Q_OBJECT
public:
    explicit AccountingInventoryScreen(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<void> confirmSettlement(AccountingPointSummary summary);
    void openStatement(const QString &salesPointId);

protected:
    void refresh() override;
};

} // namespace corvane
