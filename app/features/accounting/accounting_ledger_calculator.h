#pragma once

#include "features/accounting/money.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace corvane {

// The stock of one voucher profile in a sales point's open cycle.
struct ProfileInventoryCycle
{
    QString profileName;
    qint64 openingQuantity = 0;
    qint64 addedQuantity = 0;
    qint64 totalQuantity = 0;
    qint64 availableQuantity = 0;
    qint64 soldQuantity = 0;
    std::optional<double> remainingPercent;
    Money remainingValue;
};

// The open cycle of one sales point: everything since its last settlement.
struct AccountingPointSummary
{
    SalesPoint point;
    std::optional<Timestamp> cycleStart;
    qint64 availableCount = 0;
    qint64 soldCount = 0;
    Money grossSales;
    Money commissionAmount;
    Money networkNetDue;
    Money inventoryValue;
    std::optional<double> remainingPercent;
    QList<ProfileInventoryCycle> profileCycles;
    QStringList saleIds; // the open sales
};

// The network's open cycles in one currency.
struct AccountingCurrencySummary
{
    QString currencyCode;
    Money grossSales;
    Money commissionAmount;
    Money networkNetDue;
    Money inventoryValue;
    qint64 availableCount = 0;
    qint64 soldCount = 0;
};

// The figures of the open cycles; pure and static.
class AccountingLedgerCalculator
{
public:
    static AccountingPointSummary pointSummary(const SalesPoint &point, const QList<VoucherSaleReversal> &saleReversals,
                                               const QList<VoucherSale> &sales,
                                               const QList<SalesPointSettlementReversal> &settlementReversals,
                                               const QList<SalesPointSettlement> &settlements,
                                               const QList<VoucherStockItem> &stock);
    static QList<AccountingCurrencySummary> networkByCurrency(const QList<AccountingPointSummary> &summaries);
};

} // namespace corvane
