#pragma once

#include "features/accounting/voucher_stock_item.h"

#include <QList>
#include <QString>

namespace corvane {

enum class SalesPointStockFilter {
    all,
    available,
    sold,
    other, // neither available nor sold
};

// The stock items of one sales point that pass the state filter, the profile
// (exact; empty for all) and the search text (case-insensitive, in user name,
// profile, batch tag or router id), in their input order.
QList<VoucherStockItem> filterSalesPointStock(SalesPointStockFilter filter, const QString &profileName,
                                              const QString &search, const QString &salesPointId,
                                              const QList<VoucherStockItem> &items);

} // namespace corvane
