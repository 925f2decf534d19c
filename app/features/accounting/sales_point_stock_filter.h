#pragma once

#include "features/accounting/voucher_stock_item.h"

#include <QList>
#include <QSet>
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
// profile, batch tag or router id), in their input order. An item in state
// sold whose id is in `saleReversed` (its sale reversed, the card not put
// back in stock) is no sale: it counts among the other states.
QList<VoucherStockItem> filterSalesPointStock(SalesPointStockFilter filter, const QString &profileName,
                                              const QString &search, const QString &salesPointId,
                                              const QList<VoucherStockItem> &items,
                                              const QSet<QString> &saleReversed = {});

// The filter an item counts under (available, sold or other).
SalesPointStockFilter salesPointStockGroup(const VoucherStockItem &item, const QSet<QString> &saleReversed = {});

} // namespace corvane
