#pragma once

#include "features/accounting/money.h"
#include "features/accounting/network_expense.h"
#include "features/accounting/voucher_sale.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What the network summary reads of a VIP billing invoice.
struct VipInvoiceFigures
{
    Money amount;
    std::optional<Timestamp> voidedAt; // set once the invoice was voided
    Timestamp issuedAt;                // what places it in a report's period
};

// The network's result in one currency (code and scale) over all history.
struct NetworkFinancialCurrencySummary
{
    QString currencyCode;
    Money salesIncome;
    Money vipIncome;
    Money commissions;
    Money expenses;

    Money totalIncome() const { return salesIncome + vipIncome; }
    Money grossProfit() const { return totalIncome() - commissions; }
    Money netProfit() const { return grossProfit() - expenses; }
};

class NetworkFinancialSummaryCalculator
{
public:
    // One summary per currency key ("YER|0"), ordered by key.
    static QList<NetworkFinancialCurrencySummary> build(const QList<NetworkExpense> &expenses,
                                                        const QList<VoucherSaleReversal> &saleReversals,
                                                        const QList<VoucherSale> &sales,
                                                        const QList<VipInvoiceFigures> &vipInvoices);
};

} // namespace corvane
