#include "features/accounting/sales_point_stock_filter.h"

namespace corvane {

namespace {

bool keptByFilter(SalesPointStockFilter filter, VoucherStockState state)
{
    switch (filter) {
    case SalesPointStockFilter::all: return true;
    case SalesPointStockFilter::available: return state == VoucherStockState::available;
    case SalesPointStockFilter::sold: return state == VoucherStockState::sold;
    case SalesPointStockFilter::other: return state != VoucherStockState::available && state != VoucherStockState::sold;
    }
    return false;
}

} // namespace

QList<VoucherStockItem> filterSalesPointStock(SalesPointStockFilter filter, const QString &profileName,
                                              const QString &search, const QString &salesPointId,
                                              const QList<VoucherStockItem> &items)
{
    const QString profile = profileName.trimmed();
    const QString needle = search.trimmed().toLower();
    QList<VoucherStockItem> out;
    for (const VoucherStockItem &item : items) {
        if (item.salesPointId != salesPointId || !keptByFilter(filter, item.state))
            continue;
        if (!profile.isEmpty() && item.profileName != profile)
            continue;
        if (!needle.isEmpty() && !item.username.toLower().contains(needle) &&
            !item.profileName.toLower().contains(needle) && !item.batchTag.toLower().contains(needle) &&
            !item.routerId.toLower().contains(needle))
            continue;
        out.append(item);
    }
    return out;
}

} // namespace corvane
